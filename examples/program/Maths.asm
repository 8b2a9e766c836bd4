; Maths: a module with data of its own that other modules reach three ways.
; `total` is the first word of its data segment.
%include "m2o.inc"
%ifndef MODEL
%define MODEL M2O_LARGE
%endif

M2O_MODULE MODEL, "Maths", 0x4D415448
M2O_IMPORT 1, "Terminal", 0x5445524D
M2O_IMPORT 2, "System", 0x5359534D

M2O_PROC 1, "Square"        ; AX := AX * AX
LINE 8
  push dx
  mul ax
  pop dx
  retf
M2O_ENDPROC

M2O_PROC 2, "Accumulate"    ; total := total + AX
LINE 14
  push ds
  mov ds, [cs:0]
  add [total], ax
  OWNDATA 2
  pop ds
  retf
M2O_ENDPROC

M2O_PROC 3, "Unused"        ; nothing refers to it: "/O" removes it
  push ds
  mov ds, [cs:0]
  mov word [total], 0
  OWNDATA 4
  FARCALL 1, 2
  pop ds
  retf
M2O_ENDPROC

M2O_PROC 4, "Twice"         ; AX := 2 * AX, through a near call
  NEARCALL 0, 5
  retf
M2O_ENDPROC

M2O_PROC 5, "Double"
  add ax, ax
  ret
M2O_ENDPROC

M2O_PROC 0, "Maths"
LINE 30
  push ds
  mov ds, [cs:0]
  mov word [total], 100
  OWNDATA 4
  pop ds
  retf
M2O_ENDPROC

M2O_DATA
total: dw 0
M2O_ENDDATA
M2O_END
