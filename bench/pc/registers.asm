; CPU-bound benchmark without memory writes in its loop: arithmetic on
; registers only. Prints the low word of the sum and ends with exit code 0.
; The rounds are counted by LOOP, or with DEC_JNZ defined by DEC CX and JNZ;
; with BARE defined as well the loop is those two instructions alone.
%include "mz.inc"
%ifndef PASSES
%define PASSES 2000
%endif
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  xor ax, ax
  xor bx, bx
  mov dx, PASSES
.outer:
  mov cx, 25000
.inner:
%ifndef BARE
  add ax, cx
  xor bx, ax
  rol bx, 1
%endif
%ifdef DEC_JNZ
  dec cx                   ; the same count without LOOP
  jnz .inner
%else
  loop .inner
%endif
  dec dx
  jnz .outer
  mov ax, bx               ; print it in decimal
  mov bx, 10
  xor cx, cx
.divide:
  xor dx, dx
  div bx
  push dx
  inc cx
  test ax, ax
  jnz .divide
.emit:
  pop dx
  add dl, '0'
  mov ah, 02h
  int 21h
  loop .emit
  mov ah, 02h
  mov dl, 13
  int 21h
  mov dl, 10
  int 21h
  mov ax, 4C00h
  int 21h
MZ_END
