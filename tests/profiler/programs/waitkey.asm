; Waits up to LIMIT BIOS ticks (default 182, ten seconds) for a key and
; writes how many ticks passed: "key after N" or "none after N". It waits
; by polling (INT 16H 01H), or with BLOCK by INT 16H 00H, which returns only
; with a key.
%include "mz.inc"
%include "print.inc"
%ifndef LIMIT
%define LIMIT 182
%endif
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  xor ah, ah
  int 1Ah
  mov [start_ticks], dx
  PRINT "ready"
  call print_nl
%ifdef BLOCK
  xor ah, ah
  int 16h
  jmp .key
%endif
.poll:
  mov ah, 01h
  int 16h
  jnz .take
  call elapsed
  cmp ax, LIMIT
  jb .poll
  PRINT "none after "
  call print_dec
  call print_nl
  mov ax, 4C00h
  int 21h
.take:
  xor ah, ah
  int 16h
.key:
  call elapsed
  PRINT "key after "
  call print_dec
  call print_nl
  mov ax, 4C00h
  int 21h

elapsed:                   ; AX: ticks since the start
  push cx
  push dx
  xor ah, ah
  int 1Ah
  mov ax, dx
  sub ax, [start_ticks]
  pop dx
  pop cx
  ret

start_ticks: dw 0
PRINT_ROUTINES
MZ_END
