; Hello: the main module of the example program.
%include "m2o.inc"
%ifndef MODEL
%define MODEL M2O_LARGE
%endif

M2O_MODULE MODEL, "Hello", 0x48454C4C
M2O_IMPORT 1, "System", 0x5359534D
M2O_IMPORT 2, "Terminal", 0x5445524D
M2O_IMPORT 3, "Maths", 0x4D415448
M2O_IMPORT 4, "M2PROCS", 0

; Writes the own-data string at offset %1, then a number in AX when %2 is 1.
%macro SAY 1
  mov dx, ds
  mov si, %1
  OWNDATA
  FARCALL 2, 1
%endmacro

M2O_PROC 1, "Count"         ; calls := calls + 1, near
LINE 5
  push bp                   ; every procedure sets up its stack frame
  mov bp, sp
  inc word [calls]
  OWNDATA
  pop bp
  ret
M2O_ENDPROC

M2O_PROC 2, "Report"        ; writes the text at SI and the number in AX
LINE 9
  push bp
  mov bp, sp
  mov dx, ds
  FARCALL 2, 1
  FARCALL 2, 3
  FARCALL 2, 2
LINE 10                     ; the procedure's END: where its code ends
  pop bp
  ret
M2O_ENDPROC

M2O_PROC 0, "Hello"
LINE 20
  mov ax, [cs:0]            ; the entry point: never called, no frame
  mov ds, ax
  FARCALL 1, 0              ; System first: the start signal
  FARCALL 2, 0
  FARCALL 3, 0
  FARCALL 4, 0
LINE 21
  SAY greeting
  FARCALL 2, 2
LINE 22
  mov ax, 7
  call far [squarePtr]      ; proc pointer to Maths.Square
  OWNDATA
  mov si, squared
  OWNDATA
  NEARCALL 0, 2
LINE 23
  FARCALL 3, 2              ; Accumulate 49 into Maths' total
  mov es, [mathsSeg]        ; data fix: Maths' data segment
  OWNDATA
  mov ax, [es:0]
  mov si, viaSegment
  OWNDATA
  NEARCALL 0, 2
LINE 24
  mov ax, [0]               ; data reloc: Maths' total within the data group
  DATAREF 3
  mov si, viaGroup
  OWNDATA
  NEARCALL 0, 2
LINE 25
  NEARCALL 0, 1
  call [countPtr]           ; near proc pointer to Count
  OWNDATA
  NEARCALL 0, 1
  mov ax, [calls]
  OWNDATA
  mov si, counted
  OWNDATA
  NEARCALL 0, 2
LINE 26
  mov ax, 21
  FARCALL 3, 4              ; Twice
  FARCALL 4, 1              ; M2PROCS: add ten
  mov si, binary
  OWNDATA
  NEARCALL 0, 2
%if MODEL == M2O_SMALL
LINE 27
  NEARCALL 2, 4             ; the small model shares one code segment
  mov si, nearAcross
  OWNDATA
  NEARCALL 0, 2
%endif
LINE 28
  SAY goodbye
  FARCALL 2, 2
  mov al, 0
  FARCALL 1, 1              ; Terminate
LINE 29
M2O_ENDPROC

M2O_DATA
greeting:   db "Hello from the Tarvik example", 0
squared:    db "7 squared is ", 0
viaSegment: db "Maths' total through its segment: ", 0
viaGroup:   db "Maths' total through the data group: ", 0
counted:    db "Count was called this often: ", 0
binary:     db "21 twice plus ten: ", 0
nearAcross: db "Numbers written so far: ", 0
goodbye:    db "Goodbye", 0
calls:      dw 0
mathsSeg:   DATAFIX 3
squarePtr:  PROCPTR 3, 1
countPtr:   NEARPROCPTR 0, 1
M2O_ENDDATA
M2O_END
