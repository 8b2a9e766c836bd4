; Code that changes itself: a routine is run, then its own immediate operand
; is rewritten, and the next call must see the new value. Stores to pages
; that hold code, and to pages that never did, in turns; then a routine
; written into a page that was data until then, run, rewritten and run again.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov cx, 4
again:
  call value
  call print_dec
  call print_nl
  add word [cs:value + 1], 10   ; the operand of "mov ax, imm16"
  inc word [far_counter]        ; a store far from any code
  loop again
  ; the same inside one block: rewrite the next instruction's operand, then jump to it
  mov word [cs:patched + 1], 1234
  jmp patched
patched:
  mov ax, 1
  call print_dec
  call print_nl
  mov ax, [far_counter]
  call print_dec
  call print_nl
  ; a page used for data only, stored to many times
  push ds
  pop es
  mov di, scratch
  mov cx, 256
  mov al, 90h                   ; nop
  cld
  rep stosb
  mov cx, 100
fill:
  inc byte [scratch + 200]
  loop fill
  ; a routine written there: mov ax, 111 / ret
  mov byte [scratch], 0B8h
  mov word [scratch + 1], 111
  mov byte [scratch + 3], 0C3h
  call scratch
  call print_dec
  call print_nl
  mov word [scratch + 1], 222   ; the page now holds code: this must be seen
  call scratch
  call print_dec
  call print_nl
  inc word [scratch + 1]
  call scratch
  call print_dec
  call print_nl
  mov ax, 4C00h
  int 21h
value:
  mov ax, 7
  ret
PRINT_ROUTINES
  times 8192 db 0
far_counter: dw 0
  times 4096 db 0
scratch: times 256 db 0
MZ_END
