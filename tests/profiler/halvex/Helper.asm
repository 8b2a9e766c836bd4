; Helper: a second module of the call-graph program. Deep calls itself AX
; times, each level doing a unit (UNIT loop iterations) through its near
; helper Deeper.
%include "m2o.inc"
%ifndef UNIT
%define UNIT 20000
%endif

M2O_MODULE M2O_LARGE, "Helper", 0x48454C50

M2O_PROC 1, "Deep"          ; far, recursive: AX more levels below this one
LINE 3
  push bp
  mov bp, sp
  or ax, ax
  jz deepBottom
LINE 4
  dec ax
  FARCALL 0, 1
deepBottom:
LINE 5
  NEARCALL 0, 2
LINE 6
  pop bp
  retf
M2O_ENDPROC

M2O_PROC 2, "Deeper"        ; near
LINE 10
  push bp
  mov bp, sp
  mov cx, UNIT
  loop $
LINE 11
  pop bp
  ret
M2O_ENDPROC

M2O_PROC 0, "Helper"
LINE 15
  retf
M2O_ENDPROC
M2O_END
