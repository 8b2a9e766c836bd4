; Takes over INT 21H itself, counts the calls that pass and chains to DOS.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov ax, 3521h
  int 21h
  mov [old21], bx
  mov [old21 + 2], es
  mov ax, 2521h
  mov dx, on21
  int 21h
  PRINT "one"
  PRINT " two"
  call print_nl
  mov ah, 30h              ; a call that returns values through the chain
  int 21h
  mov [version], al
  push ds
  lds dx, [old21]
  mov ax, 2521h
  int 21h
  pop ds
  PRINT "calls "
  mov ax, [cs:calls]
  call print_dec
  call print_nl
  PRINT "version "
  xor ah, ah
  mov al, [version]
  cmp al, 2
  jb .bad
  PRINT "ok"
  call print_nl
  mov ax, 4C07h
  int 21h
.bad:
  mov ax, 4C01h
  int 21h
on21:
  inc word [cs:calls]
  jmp far [cs:old21]
PRINT_ROUTINES
old21: dd 0
calls: dw 0
version: db 0
MZ_END
