; Never ends, with interrupts off: the timer's ticks wait for ever.
%include "mz.inc"
MZ_BEGIN
start:
  cli
.again:
  inc ax
  jmp .again
MZ_END
