IMPLEMENTATION MODULE Maths;
(* A module with data of its own that other modules reach three ways:
   total is the first word of its data segment. *)

PROCEDURE Square(n: CARDINAL): CARDINAL;
BEGIN
  (* DX is kept *)
  RETURN n * n
END Square;

PROCEDURE Accumulate(n: CARDINAL);
BEGIN
  (* through the module's own data segment *)
  total := total + n
END Accumulate;

PROCEDURE Unused; BEGIN total := 0; Terminal.WriteLn END Unused;  (* /O removes it *)

PROCEDURE Double(n: CARDINAL): CARDINAL; BEGIN RETURN n + n END Double;

PROCEDURE Twice(n: CARDINAL): CARDINAL; BEGIN RETURN Double(n) END Twice;

(* Double is a near procedure, called only from Twice. *)






BEGIN total := 100
END Maths.
