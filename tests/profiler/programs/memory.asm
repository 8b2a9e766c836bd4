; DOS memory blocks: shrink the program's block, allocate, grow, free.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov bx, ss               ; keep the program (PSP to the stack's end)
  add bx, MZ_STACK_PARAGRAPHS
  mov ax, es
  sub bx, ax
  mov ah, 4Ah
  int 21h
  PRINT "shrink "
  call carry
  mov ah, 48h              ; ask for everything: fails with the largest
  mov bx, 0FFFFh
  int 21h
  PRINT "all "
  call carry
  PRINT " error "
  call print_dec
  call print_nl
  mov [largest], bx
  mov ah, 48h              ; the largest itself
  int 21h
  PRINT "largest "
  call carry
  mov es, ax
  mov ah, 4Ah              ; shrink it to 100H paragraphs
  mov bx, 100h
  int 21h
  PRINT "resize down "
  call carry
  mov ah, 48h
  mov bx, 10h
  int 21h
  PRINT "small "
  call carry
  mov [small], ax
  mov ah, 4Ah              ; grow past the small block: fails
  mov bx, 200h
  int 21h
  PRINT "grow "
  call carry
  PRINT " max "
  mov ax, bx
  call print_dec
  call print_nl
  mov byte [es:0], 5Ah     ; the block is memory we own
  mov ah, 49h
  int 21h
  PRINT "free "
  call carry
  mov es, [small]
  mov ah, 49h
  int 21h
  PRINT "free small "
  call carry
  mov ax, ds               ; not a block
  inc ax
  mov es, ax
  mov ah, 49h
  int 21h
  PRINT "free bad "
  call carry
  PRINT " error "
  call print_dec
  call print_nl
  mov ax, 4C00h
  int 21h
carry:                     ; prints CF as ok / failed
  jc .failed
  PRINT "ok"
  call print_nl
  ret
.failed:
  PRINT "failed"
  ret
PRINT_ROUTINES
largest: dw 0
small: dw 0
MZ_END
