; Run by parent.asm: prints its command tail and ends with code 33.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  PRINT "child tail ["
  xor cx, cx
  mov cl, [es:80h]
  mov si, 81h
.tail:
  jcxz .end
  mov dl, [es:si]
  mov ah, 02h
  int 21h
  inc si
  dec cx
  jmp .tail
.end:
  PRINT "]"
  call print_nl
  mov ax, 4C21h
  int 21h
PRINT_ROUTINES
MZ_END
