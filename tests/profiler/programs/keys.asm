; Keys through the BIOS (INT 16H): three keys as scan code and character,
; then the status when no key is waiting.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov cx, 3
.key:
  mov ah, 01h              ; a key is there: status shows it, leaves it
  int 16h
  jz .none
  mov bx, ax
  xor ah, ah
  int 16h
  cmp ax, bx
  jne .none
  call print_hex
  call print_nl
  loop .key
  mov ah, 01h
  int 16h
  jnz .none
  PRINT "no key"
  call print_nl
  mov ax, 4C00h
  int 21h
.none:
  mov ax, 4C01h
  int 21h
PRINT_ROUTINES
MZ_END
