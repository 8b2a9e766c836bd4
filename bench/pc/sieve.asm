; CPU-bound benchmark: the sieve of Eratosthenes over 8190 flags, repeated,
; with a procedure call per prime, as compiled code would do it. Prints the
; count of primes of the last pass and ends with exit code 0.
%include "mz.inc"
%ifndef PASSES
%define PASSES 2000
%endif
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov es, ax
  mov word [passes], PASSES
.pass:
  mov di, flags            ; all flags true
  mov cx, 8191
  mov al, 1
  cld
  rep stosb
  xor bx, bx               ; i
  mov word [count], 0
.next:
  cmp byte [flags + bx], 0
  je .skip
  mov ax, bx               ; prime = i + i + 3
  add ax, ax
  add ax, 3
  push bx
  push ax
  call found               ; count it, as a procedure would
  add sp, 2
  pop bx
  mov si, bx               ; k = i + prime
  add si, ax
.strike:
  cmp si, 8190
  ja .skip
  mov byte [flags + si], 0
  add si, ax
  jmp .strike
.skip:
  inc bx
  cmp bx, 8190
  jbe .next
  dec word [passes]
  jnz .pass
  mov ax, [count]          ; print the count in decimal
  mov bx, 10
  xor cx, cx
.divide:
  xor dx, dx
  div bx
  push dx
  inc cx
  test ax, ax
  jnz .divide
.emit:
  pop dx
  add dl, '0'
  mov ah, 02h
  int 21h
  loop .emit
  mov ah, 02h
  mov dl, 13
  int 21h
  mov dl, 10
  int 21h
  mov ax, 4C00h
  int 21h
found:
  push bp
  mov bp, sp
  mov ax, [bp + 4]
  inc word [count]
  pop bp
  ret
  times 4096 db 0          ; data apart from the code, as a program's data segment is
passes: dw 0
count: dw 0
flags: times 8192 db 0
MZ_END
