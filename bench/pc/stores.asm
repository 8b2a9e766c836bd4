; Store-bound benchmark: a word stored to one variable in a loop of three
; instructions. The variable lies right after the code, in the 4 KB page the
; code runs from, as a small-model program keeps its hot globals; with APART
; defined it lies 8 KB further on, in a page that never holds code. Prints
; the last value stored and ends with exit code 0.
%include "mz.inc"
%ifndef PASSES
%define PASSES 2000
%endif
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov dx, PASSES
.outer:
  mov cx, 25000
.inner:
%ifdef APART
  mov [apart], cx
%else
  mov [beside], cx
%endif
  dec cx
  jnz .inner
  dec dx
  jnz .outer
%ifdef APART
  mov ax, [apart]
%else
  mov ax, [beside]
%endif
  add al, '0'              ; 1, the last value stored
  mov dl, al
  mov ah, 02h
  int 21h
  mov ah, 02h
  mov dl, 13
  int 21h
  mov dl, 10
  int 21h
  mov ax, 4C00h
  int 21h
  align 2, db 0            ; an odd address costs twice beside code: the engine splits the store in two
beside: dw 0
  times 8192 db 0
apart: dw 0
MZ_END
