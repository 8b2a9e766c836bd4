/* signal() for bcc's DOS library, which has none. Ctrl-C on DOS is
   INT 23H, which ends the program: no handler is kept. */
#include <signal.h>

void (*signal(int sig, void (*handler)()))() { return SIG_DFL; }
