%include "m2o.inc"
M2O_MODULE MODEL, "System", 2
M2O_PROC 0, "System"
  retf
M2O_ENDPROC
M2O_END
