; String input (0AH) of three lines that end in CR, into a buffer of room
; for 9 characters. Each line is echoed as it is typed; the program then
; prints what it received and the byte stored after the characters (the CR,
; 13), and ends with exit code 3.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov cx, 3
.next:
  push cx
  PRINT "line? "
  mov byte [line], 10      ; room for 9 characters and the CR
  mov dx, line
  mov ah, 0Ah
  int 21h
  call print_nl
  PRINT "got "
  xor ax, ax
  mov al, [line + 1]
  call print_dec
  PRINT ": ["
  xor bx, bx
  mov bl, [line + 1]
  xor ax, ax
  mov al, [line + 2 + bx]
  push ax
  mov byte [line + 2 + bx], '$'
  mov dx, line + 2
  mov ah, 09h
  int 21h
  PRINT "] then "
  pop ax
  call print_dec
  call print_nl
  pop cx
  dec cx
  jz .done
  jmp .next
.done:
  mov ax, 4C03h
  int 21h
PRINT_ROUTINES
line: times 16 db 0
MZ_END
