; Files inside the drive: create, write, seek, read, truncate, find, rename,
; delete, and directories.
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
  mov ah, 1Ah              ; our own DTA
  mov dx, dta
  int 21h
  mov ah, 39h
  mov dx, dirname
  int 21h
  CHECK "mkdir"
  mov ah, 3Bh
  mov dx, dirname
  int 21h
  CHECK "chdir"
  mov ah, 47h
  xor dl, dl
  mov si, cwd
  int 21h
  CHECK "getcwd"
  PRINT "cwd "
  mov si, cwd
  call print_z
  call print_nl
  mov ah, 3Ch
  xor cx, cx
  mov dx, fname
  int 21h
  CHECK "create"
  mov [handle], ax
  mov bx, ax
  mov ah, 40h
  mov cx, text_len
  mov dx, text
  int 21h
  CHECK "write"
  PRINT "wrote "
  call print_dec
  call print_nl
  mov ax, 4200h            ; seek to 6
  mov bx, [handle]
  xor cx, cx
  mov dx, 6
  int 21h
  CHECK "seek"
  mov ah, 3Fh
  mov bx, [handle]
  mov cx, 5
  mov dx, buffer
  int 21h
  CHECK "read"
  mov byte [buffer + 5], '$'
  PRINT "read "
  mov dx, buffer
  mov ah, 09h
  int 21h
  call print_nl
  mov ax, 4200h            ; cut the file at 10
  mov bx, [handle]
  xor cx, cx
  mov dx, 10
  int 21h
  mov ah, 40h
  xor cx, cx
  int 21h
  CHECK "truncate"
  mov ax, 4202h
  xor cx, cx
  xor dx, dx
  int 21h
  PRINT "size "
  call print_dec
  call print_nl
  mov ah, 3Eh
  mov bx, [handle]
  int 21h
  CHECK "close"
  mov ah, 3Eh
  int 21h
  PRINT "close again "
  call print_dec
  call print_nl
  mov ah, 4Eh
  xor cx, cx
  mov dx, pattern
  int 21h
  CHECK "find"
  PRINT "found "
  mov si, dta + 30
  call print_z
  PRINT " "
  mov ax, [dta + 26]
  call print_dec
  call print_nl
  mov ah, 4Fh
  int 21h
  PRINT "next "
  call print_dec
  call print_nl
  mov ah, 56h
  mov dx, fname
  push ds
  pop es
  mov di, newname
  int 21h
  CHECK "rename"
  mov ax, 3D00h
  mov dx, fname
  int 21h
  PRINT "open old "
  call print_dec
  call print_nl
  mov ah, 41h
  mov dx, newname
  int 21h
  CHECK "delete"
  mov ah, 41h
  int 21h
  PRINT "delete again "
  call print_dec
  call print_nl
  mov ah, 3Bh
  mov dx, up
  int 21h
  CHECK "chdir up"
  mov ah, 3Ah
  mov dx, dirname
  int 21h
  CHECK "rmdir"
  PRINT "done"
  call print_nl
  mov ax, 4C00h
  int 21h
print_z:                   ; DS:SI, NUL-terminated
  push ax
  push dx
.next:
  lodsb
  test al, al
  jz .end
  mov dl, al
  mov ah, 02h
  int 21h
  jmp .next
.end:
  pop dx
  pop ax
  ret
PRINT_ROUTINES
dirname: db "WORK", 0
up: db "..", 0
fname: db "DATA.TXT", 0
newname: db "MOVED.TXT", 0
pattern: db "*.TXT", 0
text: db "Hello Modula world", 13, 10
text_len equ $ - text
handle: dw 0
buffer: times 8 db 0
cwd: times 64 db 0
dta: times 64 db 0
MZ_END
