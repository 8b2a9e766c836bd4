; Terminal: text output through DOS.
%include "m2o.inc"
%ifndef MODEL
%define MODEL M2O_LARGE
%endif

M2O_MODULE MODEL, "Terminal", 0x5445524D
M2O_IMPORT 1, "System", 0x5359534D

M2O_PROC 1, "WriteString"   ; DX:SI = a string ending in NUL
LINE 5
  push bp                   ; every procedure sets up its stack frame
  mov bp, sp
  push ds
  push ax
  mov ds, dx
.next:
  lodsb
  or al, al
  jz .done
  mov dl, al
  mov ah, 02h
  int 21h
  jmp .next
.done:
LINE 6                      ; the procedure's END: where its code ends
  pop ax
  pop ds
  pop bp
  retf
M2O_ENDPROC

M2O_PROC 2, "WriteLn"
LINE 12
  push bp
  mov bp, sp
  push ax
  push dx
  mov ah, 02h
  mov dl, 13
  int 21h
  mov dl, 10
  int 21h
LINE 13
  pop dx
  pop ax
  pop bp
  retf
M2O_ENDPROC

M2O_PROC 3, "WriteCard"     ; AX = an unsigned number, written in decimal
LINE 20
  push bp
  mov bp, sp
  push ds
  push ax
  push bx
  push cx
  push dx
  push si
  mov ds, [cs:0]
  mov si, digitsEnd
  OWNDATA
  mov bx, 10
.divide:
  xor dx, dx
  div bx
  add dl, '0'
  dec si
  mov [si], dl
  or ax, ax
  jnz .divide
LINE 21
  mov dx, ds
  NEARCALL 0, 5             ; WriteFrom: a near call inside the module
  inc word [written]
  OWNDATA
LINE 22
  pop si
  pop dx
  pop cx
  pop bx
  pop ax
  pop ds
  pop bp
  retf
M2O_ENDPROC

M2O_PROC 4, "NearHelper"    ; called near from another module in the small model
  mov ax, [written]
  OWNDATA
  ret
M2O_ENDPROC

M2O_PROC 5, "WriteFrom"     ; DX:SI, near
  push bp
  mov bp, sp
  FARCALL 0, 1
  pop bp
  ret
M2O_ENDPROC

M2O_PROC 0, "Terminal"
LINE 30
  push ds
  mov ds, [cs:0]
  mov word [written], 0
  OWNDATA 4
LINE 31
  pop ds
  retf
M2O_ENDPROC

M2O_DATA
written: dw 0xFFFF
digits: times 6 db 0
digitsEnd: db 0
M2O_ENDDATA
M2O_END
