/* getenv() for bcc's DOS library, which has none: this library hands a
   program no environment, so no variable is set. */
char *getenv(char *name) { return (char *)0; }
