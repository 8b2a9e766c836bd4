/* rle: packs a file with run-length coding (PackBits: a count byte n, then
   n + 1 literal bytes for n < 128, or one byte repeated 257 - n times), then
   unpacks the result again and checks it against the original. */
#include <stdio.h>

static unsigned char in[8192], packed[9000], out[8192];

static unsigned pack(src, len, dst) unsigned char *src; unsigned len; unsigned char *dst; {
  unsigned i = 0, o = 0, run, lit;
  while (i < len) {
    run = 1;
    while (i + run < len && run < 128 && src[i + run] == src[i]) run++;
    if (run >= 2) {
      dst[o++] = (unsigned char)(257 - run);
      dst[o++] = src[i];
      i += run;
      continue;
    }
    lit = 0;
    while (i + lit < len && lit < 128 &&
           !(i + lit + 1 < len && src[i + lit] == src[i + lit + 1])) lit++;
    if (lit == 0) lit = 1;
    dst[o++] = (unsigned char)(lit - 1);
    while (lit--) dst[o++] = src[i++];
  }
  return o;
}

static unsigned unpack(src, len, dst) unsigned char *src; unsigned len; unsigned char *dst; {
  unsigned i = 0, o = 0, n;
  while (i < len) {
    n = src[i++];
    if (n < 128) { n++; while (n--) dst[o++] = src[i++]; }
    else { n = 257 - n; while (n--) dst[o++] = src[i]; i++; }
  }
  return o;
}

int main(argc, argv) int argc; char **argv; {
  FILE *f;
  unsigned len, plen, ulen, i;
  if (argc != 3) { printf("usage: rle in out\n"); return 2; }
  f = fopen(argv[1], "rb");
  if (f == NULL) { printf("rle: cannot open %s\n", argv[1]); return 1; }
  len = fread(in, 1, sizeof in, f);
  fclose(f);
  plen = pack(in, len, packed);
  f = fopen(argv[2], "wb");
  if (f == NULL) { printf("rle: cannot create %s\n", argv[2]); return 1; }
  fwrite(packed, 1, plen, f);
  fclose(f);
  ulen = unpack(packed, plen, out);
  for (i = 0; i < len && out[i] == in[i]; i++) ;
  printf("%u bytes packed to %u, unpacked %s\n", len, plen, (ulen == len && i == len) ? "the same" : "DIFFERENT");
  return ulen == len && i == len ? 0 : 3;
}
