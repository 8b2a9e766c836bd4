/* perror() for bcc's DOS library, which has none (nor the messages): the
   text and the error's number. */
#include <errno.h>
#include <stdio.h>

void perror(char *text) {
  if (text && *text) fprintf(stderr, "%s: ", text);
  fprintf(stderr, "error %d\n", errno);
}
