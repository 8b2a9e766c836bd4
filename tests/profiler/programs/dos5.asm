; The services that C and Modula-2 run-times ask for at start: country
; information (38H, 65H), extended open and create (6CH), and the IOCTL
; device queries (4400H, 4401H, 4406H, 4407H). Writes what each gives back.
%include "mz.inc"
%include "print.inc"
MZ_BEGIN
start:
  RELOC_SEG R_AX
  mov ds, ax
  mov es, ax
; 38H: the country information, without the case map routine's address
  mov dx, buffer
  mov ax, 3800h
  int 21h
  call carry_ax
  mov ax, bx
  call print_hex
  mov si, buffer
  mov cx, 18
  call bytes
  mov si, buffer + 22
  mov cx, 2
  call bytes
  call print_nl
; 65H 01H: the general information
  call clear
  mov di, buffer
  mov bx, 0FFFFh
  mov dx, 0FFFFh
  mov cx, 29h
  mov ax, 6501h
  int 21h
  call carry_ax
  mov ax, cx
  call print_hex
  mov si, buffer
  mov cx, 7 + 18
  call bytes
  mov si, buffer + 7 + 22
  mov cx, 2
  call bytes
  call print_nl
; 65H 20H, 21H, 22H: capitals
  mov dl, 'q'
  mov ax, 6520h
  int 21h
  mov al, dl
  call char
  mov dx, word1
  mov cx, 2
  mov ax, 6521h
  int 21h
  mov dx, word2
  mov ax, 6522h
  int 21h
  mov dx, word1
  mov ah, 09h
  int 21h
  mov dx, word2
  mov ah, 09h
  int 21h
  call print_nl
; 65H 02H, 05H, 06H, 07H: the tables, through the far pointer each
; gives: its length word, then a sum of its bytes and its first ones
  mov bl, 02h
  call table
  mov bl, 05h
  call table
  mov bl, 06h
  call table
  mov bl, 07h
  call table
; a buffer too small for the pointer: the carry only (DOS gives the error
; in AX, DOSBox leaves AX as it was)
  mov di, buffer
  mov cx, 4
  mov ax, 6502h
  int 21h
  mov al, 'n'
  jnc .small
  mov al, 'c'
.small:
  call char
  call print_nl
; 6CH: create, open, replace, and the failures
  mov dl, 10h               ; not there: create
  call extopen
  jc .no
  mov bx, ax
  mov dx, abc
  mov cx, 3
  mov ah, 40h
  int 21h
  mov ah, 3Eh
  int 21h
  mov dl, 01h               ; there: open
  call extopen
  jc .no
  mov bx, ax
  mov ax, 4406h             ; input status of a file: data there
  int 21h
  call print_hex
  mov dx, buffer
  mov cx, 10
  mov ah, 3Fh
  int 21h
  call print_hex
  mov ax, 4406h             ; at its end: none
  int 21h
  call print_hex
  mov ax, 4401h             ; set device information of a file: error 1
  xor dx, dx
  int 21h
  call carry_ax
  mov ah, 3Eh
  int 21h
  mov dl, 12h               ; there: replace
  call extopen
  jc .no
  mov bx, ax
  mov ax, 4202h             ; its size now
  xor cx, cx
  xor dx, dx
  int 21h
  call print_hex
  mov ah, 3Eh
  int 21h
  mov dl, 10h               ; there, and only creating allowed: error 80
  call extopen
  mov dl, 01h
  mov si, missing           ; not there, and only opening allowed: error 2
  call extopen_si
  mov dl, 0                 ; no action: error 1
  call extopen
  mov dl, 13h               ; an action outside the set: error 1
  call extopen
  call print_nl
; IOCTL on standard input, a device
  mov bx, 0
  mov ax, 4400h
  int 21h
  call carry_ax
  mov ax, dx
  call print_hex
  mov ax, 4401h
  xor dx, dx
  int 21h
  call carry_ax
  mov ax, 4401h
  mov dx, 0100h             ; DH not 0: error 13
  int 21h
  call carry_ax
  mov ax, 4407h
  int 21h
  call carry_ax
  call print_nl
.no:
  mov ax, 4C00h
  int 21h

table:                      ; 65H with AL = BL: carry, AX, CX, the ID, then the table
  call clear
  mov di, buffer
  mov cx, 5
  mov al, bl
  mov ah, 65h
  mov bx, 0FFFFh
  mov dx, 0FFFFh
  int 21h
  call carry_ax
  mov ax, cx
  call print_hex
  PRINT " "
  mov si, buffer
  mov cx, 1
  call bytes
  push ds                   ; a copy of the table, its length word first
  lds si, [buffer + 1]
  mov di, copy
  mov cx, 262
  rep movsb
  pop ds
  mov ax, [copy]
  call print_hex
  PRINT " "
  mov cx, [copy]            ; the sum of its bytes
  mov si, copy + 2
  xor dx, dx
  xor ah, ah
  jcxz .summed
.sum:
  lodsb
  add dx, ax
  loop .sum
.summed:
  mov ax, dx
  call print_hex
  PRINT " "
  mov cx, [copy]            ; its first bytes, with the two zero bytes
  add cx, 2                 ; that end a DBCS table
  cmp cx, 24
  jbe .few
  mov cx, 24
.few:
  mov si, copy + 2
  call bytes
  call print_nl
  ret

extopen:                    ; 6CH on NEW.TXT with DL; writes carry, AX and CX
  mov si, newname
extopen_si:
  mov bx, 0002h
  mov cx, 0
  mov ax, 6C00h
  int 21h
  pushf
  call carry_ax
  push ax
  mov ax, cx
  call print_hex
  PRINT " "
  pop ax
  popf
  ret

carry_ax:                   ; "c" or "n" for the carry flag, then AX
  push ax
  mov al, 'n'
  jnc .out
  mov al, 'c'
.out:
  call char
  pop ax
  call print_hex
  PRINT " "
  ret

bytes:                      ; CX bytes at SI in hexadecimal
  lodsb
  push ax
  mov ah, al
  shr ah, 4
  mov al, ah
  call nibble
  pop ax
  call nibble
  loop bytes
  PRINT " "
  ret
nibble:
  and al, 0Fh
  add al, '0'
  cmp al, '9'
  jbe char
  add al, 7
char:
  push dx
  push ax
  mov dl, al
  mov ah, 02h
  int 21h
  pop ax
  pop dx
  ret

clear:
  mov di, buffer
  mov cx, 64
  xor al, al
  rep stosb
  ret

PRINT_ROUTINES
newname: db "NEW.TXT", 0
missing: db "MISSING.TXT", 0
abc: db "abc"
word1: db "xy!$"
word2: db "abc1z", 0, "$"
buffer: times 64 db 0
copy: times 262 db 0
MZ_END
