; Work: the main module of the profiler's test program. Its procedures do
; known amounts of work: One loops UNIT times, Two 2 * UNIT times, Four
; 4 * UNIT times, each iteration one LOOP instruction. Lines splits its work
; over two source lines in the ratio 1 : 3. The body runs them in turn, then
; asks DOS for the time WAITS times (time spent in DOS), each time followed
; by BUSY loop iterations of its own when that is defined, writes its command
; tail, and ends with the exit code EXITCODE, or with a fault: FAULT=1 an
; invalid instruction, FAULT=2 a loop without end; with RTE it stops as by
; a run-time error, with READKEY it first waits for a key, with BREAKLOOP it
; polls DOS for a key until Ctrl-Break ends it. With NOSIGNAL the start signal is never given; with DELDBG the
; program deletes its own WORK.DBG before it gives it.
%include "m2o.inc"
%ifndef UNIT
%define UNIT 20000
%endif
%ifndef EXITCODE
%define EXITCODE 0
%endif
%ifndef WAITS
%define WAITS 0
%endif

M2O_MODULE M2O_LARGE, "Work", 0x574F524B
M2O_IMPORT 1, "System", 0x5359534D
M2O_IMPORT 2, "Other", 0x4F544852

M2O_PROC 1, "One"
LINE 5
  mov cx, UNIT
  loop $
  retf
M2O_ENDPROC

M2O_PROC 2, "Two"
LINE 10
  mov cx, UNIT
  loop $
  mov cx, UNIT
  loop $
  retf
M2O_ENDPROC

M2O_PROC 3, "Four"
LINE 15
  mov cx, UNIT
  loop $
  mov cx, UNIT
  loop $
  mov cx, UNIT
  loop $
  mov cx, UNIT
  loop $
  retf
M2O_ENDPROC

M2O_PROC 4, "Lines"
LINE 20
  mov cx, UNIT
  loop $
LINE 21
  mov cx, UNIT
  loop $
  mov cx, UNIT
  loop $
  mov cx, UNIT
  loop $
LINE 22
  retf
M2O_ENDPROC

M2O_PROC 5, "NoLines"
  retf
M2O_ENDPROC

M2O_PROC 0, "Work"
LINE 30
%ifdef DELDBG
  push cs
  pop ds
  mov dx, M2O_CODEOFF(dbgName)
  mov ah, 41h
  int 21h
%endif
%ifndef NOSIGNAL
  FARCALL 1, 0              ; System first: the start signal
%endif
  FARCALL 0, 1
  FARCALL 0, 2
  FARCALL 0, 3
  FARCALL 0, 4
  FARCALL 2, 1              ; Other.Busy
%ifdef FAULT
%if FAULT == 1
  db 0x0F, 0xFF             ; an invalid instruction
%else
  jmp $
%endif
%endif
LINE 31
  mov si, WAITS
.wait:
  or si, si
  jz .waited
  mov ah, 2Ch               ; get the time: a DOS service
  int 21h
%ifdef BUSY
  mov cx, BUSY              ; and some work of the program's own
  loop $
%endif
  dec si
  jmp .wait
.waited:
LINE 32
  mov ds, [cs:0]            ; echo the command tail: count, then characters
  mov ah, 51h               ; (the PSP from DOS)
  int 21h
  mov ds, bx
  mov cl, [80h]
  xor ch, ch
  mov si, 81h
.echo:
  jcxz .echoed
  lodsb
  mov dl, al
  mov ah, 02h
  int 21h
  dec cx
  jmp .echo
.echoed:
LINE 33
%ifdef READKEY
  xor ah, ah                ; wait for a key
  int 16h
%endif
%ifdef BREAKLOOP
.spin:                      ; poll DOS for a key until Ctrl-Break ends the program
  mov ah, 0Bh
  int 21h
  jmp .spin
%endif
%ifdef RTE
  push cs                   ; a run-time error: the report on handle 2, exit code 7
  pop ds
  mov dx, M2O_CODEOFF(rteText)
  mov cx, rteEnd - rteText
  mov bx, 2
  mov ah, 40h
  int 21h
  mov al, 7
%else
  mov al, EXITCODE
%endif
  FARCALL 1, 1              ; Terminate
dbgName: db "WORK.DBG", 0
rteText: db "--- value out of range", 13, 10, "PC Adrs = 0000:0021", 13, 10
rteEnd:
M2O_ENDPROC
M2O_END
