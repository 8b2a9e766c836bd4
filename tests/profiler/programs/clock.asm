; The date and time (21H functions 2AH, 2CH) and the BIOS tick count.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov ah, 2Ah
  int 21h
  PRINT "date "
  xor ax, ax
  mov al, dl
  call two
  PRINT "."
  mov al, dh
  call two
  PRINT "."
  mov ax, cx
  call print_dec
  call print_nl
  mov ah, 2Ch
  int 21h
  PRINT "time "
  xor ax, ax
  mov al, ch
  call two
  PRINT ":"
  mov al, cl
  call two
  call print_nl
  xor ah, ah               ; the tick count moves on
  int 1Ah
  mov [first], dx
.wait:
  xor ah, ah
  int 1Ah
  cmp dx, [first]
  je .wait
  PRINT "ticks move"
  call print_nl
  int 12h
  PRINT "memory "
  call print_dec
  call print_nl
  mov ax, 4C00h
  int 21h
two:                       ; AL as two digits
  xor ah, ah
  cmp al, 10
  jae .wide
  PRINT "0"
.wide:
  jmp print_dec
PRINT_ROUTINES
first: dw 0
MZ_END
