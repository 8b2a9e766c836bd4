; Reads a line from standard input (handle 0) and writes it back; on a
; terminal DOS edits the line with echo while the program waits in 3FH.
%include "mz.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov ah, 3Fh
  xor bx, bx
  mov cx, 20
  mov dx, buf
  int 21h
  mov cx, ax
  mov ah, 40h
  mov bx, 1
  mov dx, buf
  int 21h
  mov ax, 4C03h
  int 21h
buf: times 32 db 0
MZ_END
