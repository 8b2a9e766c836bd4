; Tries to reach files outside the drive; prints the DOS error of each try.
%include "mz.inc"
%include "print.inc"
%macro TRY 2
  mov ah, %1
  xor cx, cx
  mov al, 0
  mov dx, %2
  int 21h
  jc %%error
  xor ax, ax
%%error:
  call print_dec
  call print_nl
%endmacro
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  TRY 3Dh, up_up
  TRY 3Dh, root_up
  TRY 3Dh, abs_path
  TRY 3Dh, other_drive
  TRY 3Ch, create_up
  TRY 3Dh, link
  TRY 3Ch, link
  TRY 41h, up_up
  TRY 3Bh, dir_up
  TRY 3Dh, inside
  mov ax, 4C00h
  int 21h
PRINT_ROUTINES
up_up: db "..\..\SECRET.TXT", 0
root_up: db "\..\SECRET.TXT", 0
abs_path: db "/SECRET/SECRET.TXT", 0
other_drive: db "D:\SECRET.TXT", 0
create_up: db "..\ESCAPE.TXT", 0
link: db "OUTLINK.TXT", 0
dir_up: db "..", 0
inside: db "SUB\..\INSIDE.TXT", 0
MZ_END
