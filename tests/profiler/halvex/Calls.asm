; Calls: the main module of the program whose call graph halvex draws. Its
; procedures set up their stack frames as compiled procedures do (PUSH BP;
; MOV BP,SP, and POP BP before the return) and do known amounts of work,
; UNIT loop iterations to a unit: Leaf one unit, Near two, Middle one of its
; own besides calling Leaf twice, Near once and Helper.Deep (three units over
; three nested calls). Flat, one unit, sets up no frame. The body asks DOS
; for the time WAITS times and then does a unit of its own.
%include "m2o.inc"
%ifndef UNIT
%define UNIT 20000
%endif
%ifndef WAITS
%define WAITS 0
%endif

M2O_MODULE M2O_LARGE, "Calls", 0x43414C4C
M2O_IMPORT 1, "System", 0x5359534D
M2O_IMPORT 2, "Helper", 0x48454C50

M2O_PROC 1, "Leaf"          ; far
LINE 5
  push bp
  mov bp, sp
  mov cx, UNIT
  loop $
LINE 6
  pop bp
  retf
M2O_ENDPROC

M2O_PROC 2, "Near"          ; near, a unit on each of two lines
LINE 10
  push bp
  mov bp, sp
  mov cx, UNIT
  loop $
LINE 11
  mov cx, UNIT
  loop $
LINE 12
  pop bp
  ret
M2O_ENDPROC

M2O_PROC 3, "Middle"        ; far
LINE 15
  push bp
  mov bp, sp
  FARCALL 0, 1
LINE 16
  FARCALL 0, 1
LINE 17
  NEARCALL 0, 2
LINE 18
  mov ax, 2
  FARCALL 2, 1              ; Helper.Deep, three levels deep
LINE 19
  mov cx, UNIT
  loop $
LINE 20
  pop bp
  retf
M2O_ENDPROC

M2O_PROC 4, "Flat"          ; no frame of its own
LINE 25
  mov cx, UNIT
  loop $
LINE 26
  retf
M2O_ENDPROC

M2O_PROC 0, "Calls"
LINE 30
  push bp
  mov bp, sp
  FARCALL 1, 0              ; System first: the start signal
LINE 31
  FARCALL 0, 3
LINE 32
  FARCALL 0, 4
LINE 33
  mov si, WAITS
.wait:
  or si, si
  jz .waited
  mov ah, 2Ch               ; get the time: a DOS service
  int 21h
  dec si
  jmp .wait
.waited:
LINE 34
  mov cx, UNIT
  loop $
LINE 35
  mov al, 0
  FARCALL 1, 1              ; Terminate
M2O_ENDPROC
M2O_END
