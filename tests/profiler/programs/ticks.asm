; Hooks INT 08H and INT 1CH, both chaining to what was there, and counts
; ticks until the 1CH handler has seen five.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov ax, 3508h
  int 21h
  mov [old08], bx
  mov [old08 + 2], es
  mov ax, 351Ch
  int 21h
  mov [old1c], bx
  mov [old1c + 2], es
  mov ax, 2508h
  mov dx, on08
  int 21h
  mov ax, 251Ch
  mov dx, on1c
  int 21h
  xor ah, ah
  int 1Ah
  mov [start_ticks], dx
.wait:
  cmp word [cs:count1c], 5
  jb .wait
  cli
  mov ax, [cs:count08]
  mov [seen08], ax
  sti
  push ds
  lds dx, [old08]
  mov ax, 2508h
  int 21h
  pop ds
  push ds
  lds dx, [old1c]
  mov ax, 251Ch
  int 21h
  pop ds
  PRINT "1Ch ticks "
  mov ax, [cs:count1c]
  call print_dec
  call print_nl
  PRINT "08h ticks "
  mov ax, [seen08]
  cmp ax, 5
  jb .few
  PRINT "at least 5"
  jmp .shown
.few:
  call print_dec
.shown:
  call print_nl
  xor ah, ah
  int 1Ah
  sub dx, [start_ticks]
  PRINT "bios ticks "
  cmp dx, 5
  jb .few_bios
  PRINT "at least 5"
  call print_nl
  mov ax, 4C05h
  int 21h
.few_bios:
  mov ax, dx
  call print_dec
  call print_nl
  mov ax, 4C01h
  int 21h
on08:
  inc word [cs:count08]
  jmp far [cs:old08]
on1c:
  inc word [cs:count1c]
  jmp far [cs:old1c]
PRINT_ROUTINES
old08: dd 0
old1c: dd 0
count08: dw 0
count1c: dw 0
seen08: dw 0
start_ticks: dw 0
MZ_END
