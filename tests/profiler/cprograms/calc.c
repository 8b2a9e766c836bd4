/* calc: a small interpreter of arithmetic with variables. Each line of the
   input is "name = expression" or an expression, whose value is printed.
   Expressions: numbers, names, + - * / % and parentheses; a recursive-descent
   parser. "quit" ends. */
#include <stdio.h>

/* Reads lines from stdin, evaluates each with a recursive-descent parser over 26 one-letter long
   variables, and prints the value or an error. expr handles + and -, term handles * / %, and
   primary handles numbers, variables, unary minus and parentheses; all share the cursor p and the
   flag error, which main resets per line. */
static char line[128];
static char *p;
static long vars[26];
static int error;

static long expr();

static void skip() { while (*p == ' ' || *p == '\t') p++; }

static long primary() {
  long v = 0;
  skip();
  if (*p == '(') { p++; v = expr(); skip(); if (*p == ')') p++; else error = 1; return v; }
  if (*p == '-') { p++; return -primary(); }
  /* Only one letter is consumed, so "ab" yields variable a and leaves b, which main reports as a
     syntax error. */
  if (*p >= 'a' && *p <= 'z') return vars[*p++ - 'a'];
  if (*p < '0' || *p > '9') { error = 1; return 0; }
  while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  return v;
}

static long term() {
  long v = primary(), r;
  for (;;) {
    skip();
    if (*p == '*') { p++; v *= primary(); }
    else if (*p == '/' || *p == '%') {
      char op = *p++;
      r = primary();
      /* Error 2 marks division by zero; later parsing continues but main prints nothing for the
         line. */
      if (r == 0) { error = 2; return 0; }
      v = op == '/' ? v / r : v % r;
    } else return v;
  }
}

static long expr() {
  long v = term();
  for (;;) {
    skip();
    if (*p == '+') { p++; v += term(); }
    else if (*p == '-') { p++; v -= term(); }
    else return v;
  }
}

int main() {
  int n = 0;
  long v;
  while (fgets(line, sizeof line, stdin) != NULL) {
    char *e;
    for (e = line; *e && *e != '\n' && *e != '\r'; e++) ;
    *e = 0;
    p = line;
    skip();
    if (*p == 0) continue;
    /* Any line beginning with "qu" ends the loop. */
    if (p[0] == 'q' && p[1] == 'u') break;
    error = 0;
    n++;
    if (p[0] >= 'a' && p[0] <= 'z' && (skip(), 1)) {
      char *save = p;
      int var = *p++ - 'a';
      skip();
      if (*p == '=') { p++; v = expr(); if (!error) { vars[var] = v; printf("%c = %ld\n", 'a' + var, v); } }
      else { p = save; v = expr(); if (!error && *p == 0) printf("%ld\n", v); else if (!error) error = 1; }
    } else {
      v = expr();
      if (!error && *p != 0) error = 1;
      if (!error) printf("%ld\n", v);
    }
    if (error == 1) printf("syntax error in line %d\n", n);
    if (error == 2) printf("division by zero in line %d\n", n);
  }
  return 0;
}
