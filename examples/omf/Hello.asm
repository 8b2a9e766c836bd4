; The main module of the example program.
;; imports: InOut Strings
group DGROUP DATA
segment CODE public class=CODE
extern InOut_WriteString, InOut_WriteLn, Strings_Length
..start:
Hello_Body:
  mov ax, DGROUP
  mov ds, ax
  mov ax, greeting
  push ax
  call far Strings_Length
  mov ax, greeting
  call far InOut_WriteString
  call far InOut_WriteLn
  mov ax, 4C00h
  int 21h
segment DATA public class=DATA
greeting db 'Hello from an OMF object', 0
