MODULE Hello;
(* The example program's main module: the source its code in Hello.asm stands for. *)
IMPORT Terminal, Maths, M2PROCS;
VAR calls: CARDINAL;
PROCEDURE Count; BEGIN INC(calls) END Count;

PROCEDURE Report(text: ARRAY OF CHAR; n: CARDINAL);
BEGIN
  Terminal.WriteString(text); Terminal.WriteCard(n); Terminal.WriteLn
END Report;

VAR
  square: PROCEDURE (CARDINAL): CARDINAL;  (* Maths.Square *)
  counter: PROC;                           (* Count *)
  mathsSeg: CARDINAL;                      (* Maths' data segment *)

(* Modules start in the order of their imports: System first, then
   Terminal, Maths and M2PROCS, before the first statement below. *)

BEGIN
  Terminal.WriteString("Hello from the Tarvik example"); Terminal.WriteLn;
  Report("7 squared is ", square(7));
  Maths.Accumulate(49); Report("Maths' total through its segment: ", Maths.total);
  Report("Maths' total through the data group: ", Maths.total);
  Count; counter; Count; Report("Count was called this often: ", calls);
  Report("21 twice plus ten: ", M2PROCS.AddTen(Maths.Twice(21)));
  Report("Numbers written so far: ", Terminal.NearHelper());  (* small model only *)
  Terminal.WriteString("Goodbye"); Terminal.WriteLn; HALT
END Hello.
