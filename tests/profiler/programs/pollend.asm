; Polls the keyboard without end once the input is over, and writes a dot
; every 100 polls that find no key. POLL picks the poll: 1 INT 16H 01H,
; 2 INT 21H 0BH, 3 INT 21H 06H with DL = FFH. Keys that are there are taken.
%include "mz.inc"
%include "print.inc"
%ifndef POLL
%define POLL 1
%endif
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  xor si, si
.poll:
%if POLL == 1
  mov ah, 01h
  int 16h
  jz .none
  xor ah, ah
  int 16h
  jmp .poll
%elif POLL == 2
  mov ah, 0Bh
  int 21h
  or al, al
  jz .none
  mov ah, 08h
  int 21h
  jmp .poll
%else
  mov ah, 06h
  mov dl, 0FFh
  int 21h
  jz .none
  jmp .poll
%endif
.none:
  inc si
  cmp si, 100
  jb .poll
  xor si, si
  PRINT "."
  jmp .poll
PRINT_ROUTINES
MZ_END
