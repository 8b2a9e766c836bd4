/* getopt_long() for bcc's DOS library, whose getopt cannot start again at
   optind 0 as GNU programs ask: single-letter switches without values,
   grouped or apart, up to "--" or the first argument that is not a switch.
   Long options are not known (a program of this size has no room for GNU's
   getopt). */
#include <string.h>

struct option;

int optind = 1;

int getopt_long(int argc, char **argv, char *shortopts, struct option *longopts, int *longind) {
  static char *next;
  int c;
  if (optind == 0) {
    optind = 1;
    next = 0;
  }
  if (!next || !*next) {
    if (optind >= argc || argv[optind][0] != '-' || !argv[optind][1]) return -1;
    if (!strcmp(argv[optind], "--")) {
      optind++;
      return -1;
    }
    next = argv[optind++] + 1;
  }
  c = *next++;
  return c != ':' && strchr(shortopts, c) ? c : '?';
}
