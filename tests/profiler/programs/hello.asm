%include "mz.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov dx, message
  mov ah, 09h
  int 21h
  mov ax, 4C03h
  int 21h
message: db "Hello from DOS", 13, 10, "$"
MZ_END
