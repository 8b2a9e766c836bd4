%include "m2o.inc"
M2O_MODULE MODEL, "B", 4
M2O_PROC 1, "Fb"
  mov ax, [y]
  OWNDATA
  retf
M2O_ENDPROC
M2O_PROC 0, "B"
  retf
M2O_ENDPROC
M2O_DATA
y: dw 9
M2O_ENDDATA
M2O_END
