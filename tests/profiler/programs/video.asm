; INT 10H as a real adapter's BIOS does it: mode set and get, the cursor
; set and read back (also from the CRT controller), characters with an
; attribute CX times and without one, the teletype with a wrap and a scroll
; at the bottom row, windows scrolled up, down and cleared, a cell read
; back, strings written with and without their attributes. Then each row of the screen's memory at B800H is summed up, and the
; figures are printed through DOS with the video fields of the BIOS data
; area. The BIOS's character output comes before any DOS output.
%include "mz.inc"
%include "print.inc"
%macro KEEP 1                ; keeps a word for the report
  push bx
  mov bx, [kept]
  mov [bx], %1
  add word [kept], 2
  pop bx
%endmacro
%macro TELETYPE 1
  mov ax, 0E00h + %1
  xor bx, bx
  int 10h
%endmacro
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov word [kept], results
  mov ax, 0003h
  int 10h
  mov ah, 0Fh
  int 10h
  KEEP ax
  mov al, bh
  xor ah, ah
  KEEP ax
  mov ah, 02h               ; the cursor to row 5, column 10
  xor bh, bh
  mov dx, 050Ah
  int 10h
  mov ax, 0958h             ; X in white on blue, three times
  mov bx, 001Fh
  mov cx, 3
  int 10h
  mov ah, 03h
  xor bh, bh
  int 10h
  KEEP dx
  KEEP cx
  mov ax, 0A59h             ; Y twice, the attribute kept
  xor bh, bh
  mov cx, 2
  int 10h
  TELETYPE 'T'
  TELETYPE 'e'
  mov ah, 03h
  xor bh, bh
  int 10h
  KEEP dx
  mov ah, 08h
  xor bh, bh
  int 10h
  KEEP ax
  mov dx, 3D4h              ; the hardware cursor as the BIOS placed it
  mov al, 0Eh
  out dx, al
  inc dx
  in al, dx
  mov ah, al
  dec dx
  mov al, 0Fh
  out dx, al
  inc dx
  in al, dx
  KEEP ax
  mov ah, 02h               ; the bottom row's last cell but one in 2EH
  xor bh, bh
  mov dx, 184Eh
  int 10h
  mov ax, 0920h
  mov bx, 002Eh
  mov cx, 1
  int 10h
  TELETYPE 'a'
  TELETYPE 'b'              ; wraps: the screen scrolls up
  TELETYPE 'c'
  mov ah, 03h
  xor bh, bh
  int 10h
  KEEP dx
  mov ax, 0601h             ; rows 3 to 5, columns 0 to 16 up by one, in 4FH
  mov bh, 4Fh
  mov cx, 0300h
  mov dx, 0510h
  int 10h
  mov ah, 02h               ; a word at row 10, then rows 10 to 12 down by two
  xor bh, bh
  mov dx, 0A00h
  int 10h
  TELETYPE 'w'
  TELETYPE 'i'
  TELETYPE 'n'
  mov ax, 0702h
  mov bh, 5Eh
  mov cx, 0A00h
  mov dx, 0C4Fh
  int 10h
  mov ax, 0600h             ; a window cleared in 71H
  mov bh, 71h
  mov cx, 0F14h
  mov dx, 101Eh
  int 10h
  push ds                   ; strings from ES:BP: pairs with their attributes,
  pop es                    ; the cursor moved; then one attribute, wrapping,
  mov ax, 1303h             ; the cursor left where it was
  xor bh, bh
  mov cx, 2
  mov dx, 1446h
  mov bp, pairs
  int 10h
  mov ax, 1300h
  mov bx, 004Eh
  mov cx, 3
  mov dx, 154Eh
  mov bp, plain
  int 10h
  mov ah, 03h
  xor bh, bh
  int 10h
  KEEP dx
  mov ax, 0B800h            ; a sum of each row's cells
  mov es, ax
  xor di, di
  mov cx, 25
.row:
  push cx
  xor dx, dx
  mov cx, 80
.cell:
  mov ax, [es:di]
  rol dx, 1
  add dx, ax
  add di, 2
  loop .cell
  KEEP dx
  pop cx
  loop .row
  mov ax, 40h               ; the BIOS data area
  mov es, ax
  mov ax, [es:50h]
  KEEP ax
  mov al, [es:49h]
  mov ah, [es:62h]
  KEEP ax
  mov ax, [es:4Ah]
  KEEP ax
  mov ax, [es:4Ch]
  KEEP ax
  mov al, [es:84h]
  xor ah, ah
  KEEP ax
  mov ax, [es:63h]
  KEEP ax
  mov si, results           ; the report: eight words a line
  xor cx, cx
.print:
  cmp si, [kept]
  jae .end
  lodsw
  call print_hex
  inc cx
  test cx, 7
  jz .newline
  PRINT " "
  jmp .print
.newline:
  call print_nl
  jmp .print
.end:
  call print_nl
  mov ax, 4C00h
  int 21h
PRINT_ROUTINES
pairs: db 'H', 1Ah, 'i', 2Bh
plain: db "str"
kept: dw 0
results: times 64 dw 0
MZ_END
