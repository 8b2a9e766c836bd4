; Draws on the text screen as full-screen programs do: cells written
; straight into video memory at B800H (colours, a box of line-drawing
; characters, shades and a glyph of the control codes), the cursor moved
; with INT 10H 02H, text written with the BIOS teletype and then through DOS
; at the cursor it left, the cursor placed, then waits for a key.
%include "mz.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov ax, 0B800h
  mov es, ax
  cld
  mov di, (2 * 80 + 10) * 2
  mov ax, 1E41h             ; A, yellow on blue
  stosw
  mov al, 'B'
  stosw
  mov ax, 0CE43h            ; C, yellow on red with the blink bit
  stosw
  mov di, (5 * 80) * 2      ; a box in light cyan on black
  mov ah, 0Bh
  mov al, 0C9h
  stosw
  mov al, 0CDh
  mov cx, 3
  rep stosw
  mov al, 0BBh
  stosw
  mov di, (6 * 80) * 2
  mov al, 0BAh
  stosw
  mov al, ' '
  mov cx, 3
  rep stosw
  mov al, 0BAh
  stosw
  mov di, (7 * 80) * 2
  mov al, 0C8h
  stosw
  mov al, 0CDh
  mov cx, 3
  rep stosw
  mov al, 0BCh
  stosw
  mov di, (8 * 80) * 2      ; shades, a block, a smiling face
  mov si, shades
  mov cx, 5
.shade:
  lodsb
  stosw
  loop .shade
  mov ah, 02h               ; the cursor to row 10, column 5
  xor bh, bh
  mov dx, 0A05h
  int 10h
  mov si, tele
.tele:
  lodsb
  test al, al
  jz .dos
  mov ah, 0Eh
  xor bh, bh
  int 10h
  jmp .tele
.dos:
  mov dx, dosText
  mov ah, 09h
  int 21h
  mov ah, 02h               ; the cursor to row 12, column 20
  xor bh, bh
  mov dx, 0C14h
  int 10h
  xor ah, ah                ; wait for a key
  int 16h
  mov ax, 4C00h
  int 21h
shades: db 0B0h, 0B1h, 0B2h, 0DBh, 01h
tele: db "Tele", 0
dosText: db "dos$"
MZ_END
