; A loop of a known length: 3 + 1000 * 3 - ... instructions, then exit.
%include "mz.inc"
MZ_BEGIN
start:
  mov cx, 1000             ; 1
.loop:
  inc ax                   ; 1000
  dec bx                   ; 1000
  loop .loop               ; 1000
  mov ax, 4C00h            ; 1
  int 21h                  ; 1, then STI and the trap inside DOS: 2
MZ_END
