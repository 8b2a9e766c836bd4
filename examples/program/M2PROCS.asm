; M2PROCS.BIN: a ready-made run-time image. The file is a count of entry
; points, then the image, whose first bytes sit at code offset 2: with the
; count at file offset 0, file offsets are code offsets.
bits 16
org 0
  dw 1                      ; entry points besides the body
  dw body                   ; code offset 2: the body
  dw addTen                 ; code offset 4: procedure 1
body:
  retf
addTen:                     ; AX := AX + 10
  add ax, 10
  retf
