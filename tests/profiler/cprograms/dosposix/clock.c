/* clock() for bcc's DOS library, which declares it but has none: the
   processor time as DOS can tell it, the time of day in whole seconds (the
   library's time() reads it with INT 21H 2AH and 2CH). */
#include <time.h>

clock_t clock() { return (clock_t)time((time_t *)0) * CLOCKS_PER_SEC; }
