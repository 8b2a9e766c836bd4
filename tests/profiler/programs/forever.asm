; Never ends.
%include "mz.inc"
MZ_BEGIN
start:
  inc ax
  jmp start
MZ_END
