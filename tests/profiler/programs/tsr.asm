; Stays resident with INT 21H 31H (return code 7), or with INT 27H when
; USE27 is defined, after pointing INT VECTOR (60H) at a routine of its
; resident part that returns AX = 1234H.
%include "mz.inc"
%ifndef VECTOR
%define VECTOR 60h
%endif
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov dx, resident
  mov ax, 2500h + VECTOR
  int 21h
%ifdef USE27
  mov dx, 100h + keep_end - mz_image_start   ; bytes from the PSP: the PSP and the image up to keep_end
  int 27h
%else
  mov dx, 10h + (keep_end - mz_image_start + 15) / 16   ; paragraphs from the PSP
  mov ax, 3107h
  int 21h
%endif
  mov ax, 4C01h             ; not reached
  int 21h
resident:
  mov ax, 1234h
  iret
keep_end:
MZ_END
