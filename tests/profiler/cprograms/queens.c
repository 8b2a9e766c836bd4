/* queens: counts the solutions of the N-queens problem for boards of 1 to N
   squares (default 8) by backtracking, one row at a time. */
#include <stdio.h>
#include <stdlib.h>

static int col[16], diag1[32], diag2[32];
static int n;
static long solutions;

static void place(row) int row; {
  int c;
  if (row == n) { solutions++; return; }
  for (c = 0; c < n; c++) {
    if (!col[c] && !diag1[row + c] && !diag2[row - c + n - 1]) {
      col[c] = diag1[row + c] = diag2[row - c + n - 1] = 1;
      place(row + 1);
      col[c] = diag1[row + c] = diag2[row - c + n - 1] = 0;
    }
  }
}

int main(argc, argv) int argc; char **argv; {
  int from = 1, to = 8;
  if (argc > 1) to = atoi(argv[1]);
  for (n = from; n <= to; n++) {
    solutions = 0;
    place(0);
    printf("%d queens: %ld solutions\n", n, solutions);
  }
  return 0;
}
