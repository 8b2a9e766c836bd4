; Code and a hot variable in one 4 KB page, as a small-model program has
; them: the variable is stored to hundreds of times between stores into the
; code beside it, each of which the next run of that code must see. Then a
; routine is written beside the variable, run, and rewritten into a longer
; one that reaches into bytes that never held code.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov cx, 4
again:
  mov bx, 300
hot:
  inc word [counter]            ; beside the code, in its page
  dec bx
  jnz hot
  call value
  call print_dec
  call print_nl
  add word [cs:value + 1], 3    ; the operand of "mov ax, imm16", in the same page
  loop again
  ; the same inside one block: rewrite the next instruction's operand, then jump to it
  inc word [counter]
  mov word [cs:patched + 1], 4321
  jmp patched
patched:
  mov ax, 1
  call print_dec
  call print_nl
  mov ax, [counter]
  call print_dec
  call print_nl
  ; a routine written beside the variable: mov ax, 55 / ret
  mov byte [routine], 0B8h
  mov word [routine + 1], 55
  mov byte [routine + 3], 0C3h
  call routine
  call print_dec
  call print_nl
  mov cx, 50
spin:
  inc word [counter]            ; stores beside the routine now that it is code
  loop spin
  ; longer: mov ax, 66 / inc ax / ret, its last byte never code until now
  mov word [routine + 1], 66
  mov byte [routine + 3], 40h
  mov byte [routine + 4], 0C3h
  call routine
  call print_dec
  call print_nl
  mov ax, [counter]
  call print_dec
  call print_nl
  mov ax, 4C00h
  int 21h
value:
  mov ax, 7
  ret
counter: dw 0
routine: times 8 db 0
PRINT_ROUTINES
MZ_END
