; Jumps into memory where nothing is.
%include "mz.inc"
MZ_BEGIN
start:
  jmp 0C000h:0010h
MZ_END
