IMPLEMENTATION MODULE Terminal;
(* Text output through DOS, function 02H a character at a time. *)
VAR written: CARDINAL; digits: ARRAY [0..6] OF CHAR; i: CARDINAL;
PROCEDURE WriteString(s: ARRAY OF CHAR);
BEGIN i := 0; WHILE s[i] # 0C DO DosWrite(s[i]); INC(i) END
END WriteString;


PROCEDURE WriteLn;
BEGIN
  (* a line ends in CR LF *)
  DosWrite(15C); DosWrite(12C)
END WriteLn;

PROCEDURE WriteFrom(VAR s: ARRAY OF CHAR); BEGIN WriteString(s) END WriteFrom;
PROCEDURE NearHelper(): CARDINAL; BEGIN RETURN written END NearHelper;

PROCEDURE WriteCard(n: CARDINAL);
BEGIN
  i := 6; REPEAT DEC(i); digits[i] := CHR(n MOD 10 + ORD("0")); n := n DIV 10 UNTIL n = 0;
  WriteFrom(digits[i]); INC(written)
END WriteCard;

(* WriteFrom and NearHelper are near procedures: the small model calls
   NearHelper from another module. *)




BEGIN written := 0
END Terminal.
