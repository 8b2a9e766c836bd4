; Console output through every DOS way, and the exit code.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  PRINT "function 09h"
  call print_nl
  mov ah, 02h
  mov dl, 'A'
  int 21h
  mov ah, 06h
  mov dl, 'B'
  int 21h
  call print_nl
  mov ah, 40h
  mov bx, 1
  mov cx, handle_len
  mov dx, handle_text
  int 21h
  jc failed
  call print_dec
  call print_nl
  mov ax, 12345
  call print_dec
  PRINT " "
  mov ax, 0BEEFh
  call print_hex
  call print_nl
  mov ah, 30h
  int 21h
  cmp al, 2
  jb failed
  PRINT "version ok"
  call print_nl
  mov ax, 4C2Ah
  int 21h
failed:
  mov ax, 4C01h
  int 21h
PRINT_ROUTINES
handle_text: db "written to handle 1", 13, 10
handle_len equ $ - handle_text
MZ_END
