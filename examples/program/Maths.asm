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
  push bp                   ; every procedure sets up its stack frame
  mov bp, sp
  push dx
  mul ax
LINE 9                      ; the procedure's END: where its code ends
  pop dx
  pop bp
  retf
M2O_ENDPROC

M2O_PROC 2, "Accumulate"    ; total := total + AX
LINE 14
  push bp
  mov bp, sp
  push ds
  mov ds, [cs:0]
  add [total], ax
  OWNDATA 2
LINE 15
  pop ds
  pop bp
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
  push bp
  mov bp, sp
  NEARCALL 0, 5
  pop bp
  retf
M2O_ENDPROC

M2O_PROC 5, "Double"
  push bp
  mov bp, sp
  add ax, ax
  pop bp
  ret
M2O_ENDPROC

M2O_PROC 0, "Maths"
LINE 30
  push bp
  mov bp, sp
  push ds
  mov ds, [cs:0]
  mov word [total], 100
  OWNDATA 4
LINE 31
  pop ds
  pop bp
  retf
M2O_ENDPROC

M2O_DATA
total: dw 0
M2O_ENDDATA
M2O_END
