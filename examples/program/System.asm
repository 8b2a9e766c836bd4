; System: the smallest run-time system a linked program needs. Its body is
; called first by the main module's body and announces the program's start
; to a profiler with the DOS get-version call, DX holding the code segment it
; was called from (the entry segment as loaded).
%include "m2o.inc"
%ifndef MODEL
%define MODEL M2O_LARGE
%endif

M2O_MODULE MODEL, "System", 0x5359534D
M2O_PROC 0, "System"
LINE 10
  push bp
  mov bp, sp
  mov dx, [bp+4]          ; the caller's CS from the far return address
  mov ah, 30h
  int 21h
  pop bp
  retf
M2O_ENDPROC

M2O_PROC 1, "Terminate"   ; AL = exit code
LINE 20
  mov ah, 4Ch
  int 21h
M2O_ENDPROC
M2O_END
