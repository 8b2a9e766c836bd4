/* snprintf() for bcc's DOS library, which has only vsprintf: formatted into
   a buffer of its own, then cut to size. The programs that use it format
   numbers and short names, far below that buffer's size. */
#include <stdarg.h>
#include <string.h>

int vsprintf();

int snprintf(char *buffer, unsigned size, char *format, ...) {
  static char whole[512];
  va_list args;
  int length;
  va_start(args, format);
  length = vsprintf(whole, format, args);
  va_end(args);
  if (size > 0) {
    strncpy(buffer, whole, size - 1);
    buffer[size - 1] = '\0';
  }
  return length;
}
