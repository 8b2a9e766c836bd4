; The smaller DOS services, each once: current disk, the break flag, handles
; duplicated and forced, create-new and the extended error, attributes and
; times of a file, parsing a name into an FCB, the PSP, verify, allocation
; strategy, input flush with a function, disk reset and free space, the
; current directory, and delete.
%include "mz.inc"
%include "print.inc"
%macro CHECK 1
  jnc %%ok
  PRINT %1
  PRINT " failed "
  call print_dec
  call print_nl
  mov ax, 4C01h
  int 21h
%%ok:
%endmacro
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov es, ax
  mov ah, 19h               ; current disk
  int 21h
  xor ah, ah
  PRINT "disk "
  call print_dec
  call print_nl
  mov ah, 0Eh               ; select C: (the count of drives differs)
  mov dl, 2
  int 21h
  mov ah, 0Dh               ; disk reset
  int 21h
  mov ax, 3301h             ; break on, read it back, off again
  mov dl, 1
  int 21h
  mov ax, 3300h
  mov dl, 7
  int 21h
  mov al, dl
  xor ah, ah
  PRINT "break "
  call print_dec
  mov ax, 3301h
  xor dl, dl
  int 21h
  mov ax, 3300h
  int 21h
  mov al, dl
  xor ah, ah
  PRINT " "
  call print_dec
  call print_nl
  mov ah, 45h               ; a second handle on standard output
  mov bx, 1
  int 21h
  CHECK "dup"
  mov [handle], ax
  PRINT "dup "
  call print_dec
  PRINT " "
  mov bx, [handle]
  mov ah, 40h
  mov cx, through_len
  mov dx, through
  int 21h
  CHECK "write dup"
  mov ah, 3Eh
  mov bx, [handle]
  int 21h
  CHECK "close dup"
  mov ah, 46h               ; handle 9 forced onto standard output
  mov bx, 1
  mov cx, 9
  int 21h
  CHECK "force"
  PRINT "forced "
  mov ah, 40h
  mov bx, 9
  mov cx, through_len
  mov dx, through
  int 21h
  CHECK "write forced"
  mov ah, 3Eh
  mov bx, 9
  int 21h
  CHECK "close forced"
  mov ah, 3Eh               ; closed already
  mov bx, 9
  int 21h
  PRINT "close again "
  call print_dec
  call print_nl
  mov ah, 5Bh               ; create new, then once more
  xor cx, cx
  mov dx, fname
  int 21h
  CHECK "create new"
  mov bx, ax
  mov ah, 40h
  mov cx, through_len
  mov dx, through
  int 21h
  CHECK "write new"
  mov ah, 3Eh
  int 21h
  mov ah, 5Bh
  xor cx, cx
  mov dx, fname
  int 21h
  PRINT "create new again "
  call print_dec
  mov ah, 59h               ; the error once more
  xor bx, bx
  int 21h
  PRINT " extended "
  call print_dec
  call print_nl
  mov ax, 4300h             ; attributes
  mov dx, fname
  int 21h
  CHECK "attributes"
  mov ax, cx
  PRINT "attributes "
  call print_hex
  call print_nl
  mov ax, 3D00h             ; its time, read back
  mov dx, fname
  int 21h
  CHECK "open"
  mov bx, ax
  mov ax, 5700h
  int 21h
  CHECK "get time"
  mov ax, 5701h
  int 21h
  CHECK "set time"
  mov ah, 3Eh
  int 21h
  mov ax, 2901h             ; a name into an FCB
  mov si, pattern
  mov di, fcb
  int 21h
  mov [rest], si            ; past the name
  xor ah, ah
  PRINT "parsed "
  call print_dec
  PRINT " ["
  mov si, fcb + 1
  mov cx, 11
.name:
  lodsb
  mov dl, al
  mov ah, 02h
  int 21h
  loop .name
  PRINT "] then ["
  mov si, [rest]
.rest:
  lodsb
  test al, al
  jz .restend
  mov dl, al
  mov ah, 02h
  int 21h
  jmp .rest
.restend:
  PRINT "]"
  call print_nl
  mov ah, 62h               ; the PSP three ways
  int 21h
  mov [psp], bx
  mov ah, 51h
  int 21h
  cmp bx, [psp]
  jne .pspfail
  mov ah, 50h
  mov bx, [psp]
  int 21h
  mov ah, 62h
  int 21h
  cmp bx, [psp]
  jne .pspfail
  PRINT "psp same"
  jmp .pspdone
.pspfail:
  PRINT "psp differs"
.pspdone:
  call print_nl
  mov ah, 54h               ; verify
  int 21h
  xor ah, ah
  PRINT "verify "
  call print_dec
  mov ax, 5800h             ; allocation strategy
  int 21h
  CHECK "strategy"
  PRINT " strategy "
  call print_dec
  call print_nl
  mov ax, 0C06h             ; flush, then function 06H writes DL
  mov dl, 'Z'
  int 21h
  mov ax, 0C00h
  int 21h
  call print_nl
  mov ah, 36h               ; free space of C:, and of a drive that is not there
  mov dl, 3
  int 21h
  cmp ax, 0FFFFh
  je .nodisk
  PRINT "free ok "
.nodisk:
  mov ah, 36h
  mov dl, 12
  int 21h
  call print_hex
  call print_nl
  mov ah, 47h               ; the current directory
  xor dl, dl
  mov si, cwd
  int 21h
  CHECK "getcwd"
  PRINT "cwd ["
  mov si, cwd
.cwd:
  lodsb
  test al, al
  jz .cwdend
  mov dl, al
  mov ah, 02h
  int 21h
  jmp .cwd
.cwdend:
  PRINT "]"
  call print_nl
  mov ah, 41h               ; delete, and delete again
  mov dx, fname
  int 21h
  CHECK "delete"
  mov ah, 41h
  mov dx, fname
  int 21h
  PRINT "delete again "
  call print_dec
  call print_nl
  mov ax, 4C00h
  int 21h
PRINT_ROUTINES
through: db "through it", 13, 10
through_len equ $ - through
fname: db "NEW.TXT", 0
pattern: db "  f?o.ba rest", 0
rest: dw 0
handle: dw 0
psp: dw 0
fcb: times 37 db 0
cwd: times 64 db 0
MZ_END
