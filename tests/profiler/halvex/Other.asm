; Other: a second module, whose one procedure does UNIT loop iterations.
%include "m2o.inc"
%ifndef UNIT
%define UNIT 20000
%endif

M2O_MODULE M2O_LARGE, "Other", 0x4F544852
M2O_PROC 1, "Busy"
LINE 3
  mov cx, UNIT
  loop $
  retf
M2O_ENDPROC

M2O_PROC 0, "Other"
LINE 8
  retf
M2O_ENDPROC
M2O_END
