; Ctrl-Break: writes "ready", then calls DOS function LOOPFN (default 0BH,
; input status) in a loop until its INT 23H handler has run. HANDLER picks
; the handler: 0 none (DOS's default ends the program), 1 counts and returns
; with IRET, 2 counts and returns with RETF and carry set (the program is
; ended), 3 counts and returns with RETF and carry clear. With BREAKON the
; break flag (33H) is set, so that every DOS function checks for Ctrl-Break.
; Ends with "breaks N" and exit code 5.
%include "mz.inc"
%include "print.inc"
%ifndef LOOPFN
%define LOOPFN 0Bh
%endif
%ifndef HANDLER
%define HANDLER 0
%endif
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
%if HANDLER != 0
  mov dx, on_break
  mov ax, 2523h
  int 21h
%endif
%ifdef BREAKON
  mov ax, 3301h
  mov dl, 1
  int 21h
%endif
  PRINT "ready"
  call print_nl
.spin:
  mov ah, LOOPFN
  int 21h
  cmp word [cs:breaks], 0
  je .spin
  PRINT "breaks "
  mov ax, [cs:breaks]
  call print_dec
  call print_nl
  mov ax, 4C05h
  int 21h

on_break:
  inc word [cs:breaks]
%if HANDLER == 1
  iret
%elif HANDLER == 2
  stc
  retf
%else
  clc
  retf
%endif
breaks: dw 0
PRINT_ROUTINES
MZ_END
