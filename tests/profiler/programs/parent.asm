; EXECs CHILD.EXE (4B00H) and reports its return code (4DH).
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov bx, ss               ; give back what the program does not need
  add bx, MZ_STACK_PARAGRAPHS
  mov ax, es
  sub bx, ax
  mov ah, 4Ah
  int 21h
  jc .failed
  mov [block + 4], ds      ; segments of the tail and the FCBs
  mov [block + 8], ds
  mov [block + 12], ds
  mov ax, 4B00h
  push ds
  pop es
  mov bx, block
  mov dx, program
  int 21h
  jc .failed
  RELOC_SEG R_AX           ; DS is not kept across EXEC
  mov ds, ax
  mov ah, 4Dh
  int 21h
  PRINT "child ended "
  call print_dec
  call print_nl
  mov ax, 4B00h            ; a program that is not there
  push ds
  pop es
  mov bx, block
  mov dx, missing
  int 21h
  PRINT "missing "
  call print_dec
  call print_nl
  mov ax, 4C00h
  int 21h
.failed:
  RELOC_SEG R_BX
  mov ds, bx
  PRINT "exec failed "
  call print_dec
  call print_nl
  mov ax, 4C01h
  int 21h
PRINT_ROUTINES
program: db "CHILD.EXE", 0
missing: db "NOSUCH.EXE", 0
tail: db 6, " x y z", 13
fcb: db 0, "           ", 0, 0, 0, 0
block: dw 0
  dw tail, 0
  dw fcb, 0
  dw fcb, 0
MZ_END
