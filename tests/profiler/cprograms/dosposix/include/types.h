/* An empty <types.h>: some programs include it for clock(), which bcc
   declares in <time.h>. */
