/* wc: counts the lines, words and characters of each file named, and the
   total, as the Unix tool does. */
#include <stdio.h>

static long total[3];

static int count(name) char *name; {
  FILE *f;
  int c, inword = 0;
  long n[3];
  n[0] = n[1] = n[2] = 0;
  f = fopen(name, "r");
  if (f == NULL) {
    printf("wc: cannot open %s\n", name);
    return 1;
  }
  while ((c = getc(f)) != EOF) {
    n[2]++;
    if (c == '\n') n[0]++;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') inword = 0;
    else if (!inword) { inword = 1; n[1]++; }
  }
  fclose(f);
  printf("%7ld %7ld %7ld %s\n", n[0], n[1], n[2], name);
  total[0] += n[0]; total[1] += n[1]; total[2] += n[2];
  return 0;
}

int main(argc, argv) int argc; char **argv; {
  int i, bad = 0;
  for (i = 1; i < argc; i++) bad |= count(argv[i]);
  if (argc > 2) printf("%7ld %7ld %7ld total\n", total[0], total[1], total[2]);
  return bad;
}
