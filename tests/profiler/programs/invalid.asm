; Executes an invalid instruction.
%include "mz.inc"
MZ_BEGIN
start:
  nop
  nop
  db 0Fh, 0FFh             ; no such instruction
  mov ax, 4C00h
  int 21h
MZ_END
