; The command tail at PSP:80H, the environment and the program's name after it.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov [psp], es
  PRINT "tail ["
  xor cx, cx
  mov cl, [es:80h]
  mov ax, cx
  mov si, 81h
.tail:
  jcxz .tail_end
  mov dl, [es:si]
  mov ah, 02h
  int 21h
  inc si
  dec cx
  jmp .tail
.tail_end:
  PRINT "] "
  xor ax, ax
  mov al, [es:80h]
  call print_dec
  PRINT " cr "
  xor bx, bx
  mov bl, [es:80h]
  mov al, [es:81h + bx]
  xor ah, ah
  call print_dec
  call print_nl
  mov ah, 62h
  int 21h
  cmp bx, [psp]
  jne bad
  mov es, [es:2Ch]         ; the environment
  xor di, di
.variable:
  cmp byte [es:di], 0
  je .env_end
  mov si, wanted           ; does this string begin with COMSPEC= ?
  push di
.compare:
  lodsb
  test al, al
  jz .match
  cmp al, [es:di]
  jne .no
  inc di
  jmp .compare
.match:
  PRINT "COMSPEC="
  call print_es_di
  call print_nl
.no:
  pop di
.skip:
  cmp byte [es:di], 0
  je .skipped
  inc di
  jmp .skip
.skipped:
  inc di
  jmp .variable
.env_end:
  inc di
  PRINT "count "
  mov ax, [es:di]
  call print_dec
  call print_nl
  add di, 2
  PRINT "name "
  call print_es_di
  call print_nl
  mov ax, 4C00h
  int 21h
bad:
  mov ax, 4C01h
  int 21h
print_es_di:               ; ES:DI, NUL-terminated
  mov dl, [es:di]
  test dl, dl
  jz .end
  mov ah, 02h
  int 21h
  inc di
  jmp print_es_di
.end:
  ret
PRINT_ROUTINES
wanted: db "COMSPEC=", 0
psp: dw 0
MZ_END
