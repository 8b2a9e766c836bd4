/* random() for bcc's DOS library, which has only rand() (15 bits): 31 bits
   from three draws. */
#include <stdlib.h>

long random() {
  long high = rand();
  return high << 16 ^ (long)rand() << 1 ^ (rand() & 1);
}
