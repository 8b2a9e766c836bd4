; Uses the rest of the video range as memory: a byte written to A000:0000
; and read back, a word read from C000:0000 where a video BIOS would be.
; With an argument, it also sets the graphics mode 13H and returns to text.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  mov bl, [es:80h]          ; the command tail's length (ES is the PSP)
  RELOC_SEG R_AX
  mov ds, ax
  mov ax, 0A000h
  mov es, ax
  mov byte [es:0], 55h
  mov al, [es:0]
  xor ah, ah
  PRINT "A000 "
  call print_hex
  mov ax, 0C000h
  mov es, ax
  mov ax, [es:0]
  PRINT " C000 "
  call print_hex
  call print_nl
  test bl, bl
  jz .done
  mov ax, 0013h
  int 10h
  mov ax, 0003h
  int 10h
.done:
  mov ax, 4C00h
  int 21h
PRINT_ROUTINES
MZ_END
