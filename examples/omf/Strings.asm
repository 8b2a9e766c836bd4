; String helpers; uses InOut for its error report, so the imports form a cycle.
;; imports: InOut
segment CODE public class=CODE
global Strings_Length
Strings_Length:
  push bp
  mov bp, sp
  mov si, [bp + 6]
  xor cx, cx
.count:
  lodsb
  or al, al
  jz .done
  inc cx
  jmp .count
.done:
  mov ax, cx
  pop bp
  retf 2
