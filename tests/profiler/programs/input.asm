; String input (0AH), character input (01H, 08H), and a read from handle 0.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  PRINT "name? "
  mov dx, line
  mov ah, 0Ah
  int 21h
  call print_nl
  PRINT "got "
  xor ax, ax
  mov al, [line + 1]
  call print_dec
  PRINT " chars: "
  xor bx, bx
  mov bl, [line + 1]
  mov byte [line + 2 + bx], '$'
  mov dx, line + 2
  mov ah, 09h
  int 21h
  call print_nl
  mov ah, 08h          ; the LF after the line's CR
  int 21h
  mov ah, 01h
  int 21h
  mov [first], al
  call print_nl
  PRINT "key "
  xor ah, ah
  mov al, [first]
  call print_dec
  call print_nl
  mov ah, 3Fh
  xor bx, bx
  mov cx, 4
  mov dx, buffer
  int 21h
  PRINT "read "
  call print_dec
  PRINT ": "
  mov byte [buffer + 4], '$'
  mov dx, buffer
  mov ah, 09h
  int 21h
  call print_nl
  mov ax, 4C00h
  int 21h
PRINT_ROUTINES
line: db 10, 0
  times 12 db 0
first: db 0
buffer: times 8 db 0
MZ_END
