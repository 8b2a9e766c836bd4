; One OMF comment record that names an imported module (comment type 71H,
; class C0H, then the name up to the checksum byte).
; nasm -f bin -DNAME="'InOut'" importcomment.asm
%strlen NAMELENGTH NAME
%assign LENGTH NAMELENGTH + 3
%assign SUM 88h + (LENGTH & 0FFh) + (LENGTH >> 8) + 71h + 0C0h
%assign I 1
%rep NAMELENGTH
  %substr CH NAME I
  %assign SUM SUM + CH
  %assign I I + 1
%endrep
  db 88h
  dw LENGTH
  db 71h, 0C0h
  db NAME
  db (-SUM) & 0FFh
