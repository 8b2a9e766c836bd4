; What a parent has after EXEC: EXECs CHILD.EXE with known values in its
; registers and writes what it gets back (AX BX CX DX SI DI BP, whether DS
; and ES are its own, the flags CF PF AF ZF SF IF DF OF); then runs TSR.EXE
; and TSR27.EXE, which stay resident, and calls what they left behind.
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
  mov [block + 4], ds
  mov [block + 8], ds
  mov [block + 12], ds
  push ds
  pop es
  mov si, 1111h
  mov di, 2222h
  mov bp, 3333h
  mov cx, 4444h
  mov bx, block
  mov dx, child
  mov ax, 4B00h
  int 21h
  pushf
  mov [cs:saved], ax
  mov [cs:saved + 2], bx
  mov [cs:saved + 4], cx
  mov [cs:saved + 6], dx
  mov [cs:saved + 8], si
  mov [cs:saved + 10], di
  mov [cs:saved + 12], bp
  mov [cs:saved + 14], ds
  mov [cs:saved + 16], es
  pop ax
  and ax, 0FD5h
  mov [cs:saved + 18], ax
  RELOC_SEG R_AX
  mov ds, ax
  mov si, saved
  mov cx, 7
.regs:
  lodsw
  call print_hex
  PRINT " "
  loop .regs
  mov bx, ds
  lodsw
  cmp ax, bx
  jne .dsOther
  PRINT "ds "
  jmp .es
.dsOther:
  PRINT "DS? "
.es:
  lodsw
  cmp ax, bx
  jne .esOther
  PRINT "es "
  jmp .flags
.esOther:
  PRINT "ES? "
.flags:
  lodsw
  call print_hex
  call print_nl

  mov dx, tsr
  call run
  int 60h
  call print_hex
  call print_nl
  mov dx, tsr27
  call run
  int 61h
  call print_hex
  call print_nl
  mov ax, 4C00h
  int 21h

run:                       ; EXEC DS:DX, then write what 4DH gives
  push ds
  pop es
  mov bx, block
  mov ax, 4B00h
  int 21h
  RELOC_SEG R_BX
  mov ds, bx
  jc .failed
  mov ah, 4Dh
  int 21h
  call print_hex
  PRINT " "
  ret
.failed:
  PRINT "exec failed "
  call print_dec
  call print_nl
  mov ax, 4C01h
  int 21h

PRINT_ROUTINES
saved: times 10 dw 0
child: db "CHILD.EXE", 0
tsr: db "TSR.EXE", 0
tsr27: db "TSR27.EXE", 0
tail: db 0, 13
fcb: db 0, "           ", 0, 0, 0, 0
block: dw 0
  dw tail, 0
  dw fcb, 0
  dw fcb, 0
MZ_END
