; Text output, built on Terminal.
;; imports: Terminal Strings
segment CODE public class=CODE
extern Terminal_Write
global InOut_WriteString, InOut_WriteLn
InOut_WriteString:
  mov si, ax
.next:
  lodsb
  or al, al
  jz .done
  call far Terminal_Write
  jmp .next
.done:
  retf
InOut_WriteLn:
  mov al, 13
  call far Terminal_Write
  mov al, 10
  call far Terminal_Write
  retf
