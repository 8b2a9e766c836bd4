; Characters to the screen through DOS.
;; imports:
segment CODE public class=CODE
global Terminal_Write
Terminal_Write:
  mov dl, al
  mov ah, 2
  int 21h
  retf
