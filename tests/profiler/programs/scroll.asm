; Writes 30 numbered lines through DOS: on a 25-row screen the first ones
; scroll off its top.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov ax, 1
.line:
  PRINT "line "
  call print_dec
  call print_nl
  inc ax
  cmp ax, 30
  jbe .line
  mov ax, 4C00h
  int 21h
PRINT_ROUTINES
MZ_END
