; A store into the block that is running: each pass rewrites the operand of
; an instruction further down the same straight run of code, which must run
; with the new value at once; ten passes and more, so that the engine keeps
; a map of the page's code by then.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  xor bx, bx
  mov cx, 12
again:
  mov [cs:patched + 1], cl      ; the operand of "mov al, imm8" below
  add bx, 3
patched:
  mov al, 0
  xor ah, ah
  add [total], ax
  loop again
  mov ax, [total]               ; 12 + 11 + ... + 1
  call print_dec
  call print_nl
  mov ax, bx
  call print_dec
  call print_nl
  mov ax, 4C00h
  int 21h

PRINT_ROUTINES
total: dw 0
MZ_END
