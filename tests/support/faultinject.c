/* A preloaded library that makes file operations fail on purpose, so that
 * the tests can see how each tool meets a full disk or an unreadable file.
 *
 *   M2FAULT_OPEN=text       open/creat of a path containing text fails (EACCES)
 *   M2FAULT_WRITE=text[:n]  writes to such a file fail (ENOSPC) once n bytes
 *                           have gone to it (default 0)
 *   M2FAULT_READ=text[:n]   reads from such a file fail (EIO) once n bytes
 *                           have come from it
 *   M2FAULT_BADSPOT=text:n  reads from such a file that take in byte n fail
 *                           (EIO), as on a disk with a bad sector there
 *   M2FAULT_STALL=text[:s]  opening such a file first waits s seconds (default
 *                           10, fractions allowed), long enough for a test to
 *                           interrupt the tool or start another beside it
 *   M2FAULT_SLOW=text:s     every write to such a file first waits s seconds,
 *                           so that another process can act in the middle
 *   M2FAULT_STALL_OPENED=text[:s]
 *                           the same, once such a file has been opened: the
 *                           file exists while the tool waits
 *
 * A file opened without a name (O_TMPFILE) is known by its directory's path
 * followed by "<unnamed>".
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

enum { kMaxFds = 4096 };
static long long writeBudget[kMaxFds];
static long long readBudget[kMaxFds];
static long long badSpot[kMaxFds];
static double slowWrite[kMaxFds];
static char watched[kMaxFds];

static const char* Match(const char* variable, const char* path, long long* budget) {
  const char* spec = getenv(variable);
  if (spec == NULL || path == NULL || *spec == 0) return NULL;
  char text[512];
  strncpy(text, spec, sizeof text - 1);
  text[sizeof text - 1] = 0;
  char* colon = strrchr(text, ':');
  *budget = 0;
  if (colon != NULL) {
    *colon = 0;
    *budget = atoll(colon + 1);
  }
  return strstr(path, text) ? spec : NULL;
}

static double SlowSeconds(const char* path);

static int Track(int fd, const char* path) {
  if (fd < 0 || fd >= kMaxFds) return fd;
  long long budget;
  watched[fd] = 0;
  writeBudget[fd] = -1;
  readBudget[fd] = -1;
  badSpot[fd] = -1;
  slowWrite[fd] = SlowSeconds(path);
  if (slowWrite[fd] > 0) watched[fd] = 1;
  if (Match("M2FAULT_WRITE", path, &budget)) {
    writeBudget[fd] = budget;
    watched[fd] = 1;
  }
  if (Match("M2FAULT_READ", path, &budget)) {
    readBudget[fd] = budget;
    watched[fd] = 1;
  }
  if (Match("M2FAULT_BADSPOT", path, &budget)) {
    badSpot[fd] = budget;
    watched[fd] = 1;
  }
  return fd;
}

/* The seconds a matching variable gives ("text:seconds"), 0 without a match. */
static double Seconds(const char* variable, const char* path) {
  long long unused;
  const char* spec = Match(variable, path, &unused);
  if (spec == NULL) return 0;
  const char* colon = strrchr(spec, ':');
  double seconds = colon != NULL ? strtod(colon + 1, NULL) : 0;
  return seconds > 0 ? seconds : 10;
}

static void Wait(double seconds) {
  if (seconds <= 0) return;
  struct timespec wait = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

/* Waits as long as the matching variable says. */
static void Stall(const char* variable, const char* path) { Wait(Seconds(variable, path)); }

static double SlowSeconds(const char* path) { return Seconds("M2FAULT_SLOW", path); }

static int StallOpened(int fd, const char* path) {
  if (fd >= 0) Stall("M2FAULT_STALL_OPENED", path);
  return fd;
}

/* The path the variables are matched against. */
static const char* Known(const char* path, int flags, char* room, size_t size) {
  if (path == NULL || (flags & O_TMPFILE) != O_TMPFILE) return path;
  snprintf(room, size, "%s<unnamed>", path);
  return room;
}

static int Refuse(const char* path) {
  Stall("M2FAULT_STALL", path);
  long long unused;
  return Match("M2FAULT_OPEN", path, &unused) != NULL;
}

#define OPEN_LIKE(name)                                                        \
  int name(const char* path, int flags, ...) {                                 \
    static int (*real)(const char*, int, ...);                                 \
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name); \
    mode_t mode = 0;                                                           \
    if (flags & (O_CREAT | O_TMPFILE)) {                                       \
      va_list ap;                                                              \
      va_start(ap, flags);                                                     \
      mode = va_arg(ap, mode_t);                                               \
      va_end(ap);                                                              \
    }                                                                          \
    char room[4096];                                                           \
    const char* known = Known(path, flags, room, sizeof room);                 \
    if (Refuse(known)) {                                                       \
      errno = EACCES;                                                          \
      return -1;                                                               \
    }                                                                          \
    return Track(StallOpened(real(path, flags, mode), known), known);          \
  }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                                           \
  int name(int dir, const char* path, int flags, ...) {                             \
    static int (*real)(int, const char*, int, ...);                                 \
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #name); \
    mode_t mode = 0;                                                                \
    if (flags & (O_CREAT | O_TMPFILE)) {                                            \
      va_list ap;                                                                   \
      va_start(ap, flags);                                                          \
      mode = va_arg(ap, mode_t);                                                    \
      va_end(ap);                                                                   \
    }                                                                               \
    char room[4096];                                                                \
    const char* known = Known(path, flags, room, sizeof room);                      \
    if (Refuse(known)) {                                                            \
      errno = EACCES;                                                               \
      return -1;                                                                    \
    }                                                                               \
    return Track(StallOpened(real(dir, path, flags, mode), known), known);          \
  }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

/* Streams open files through the C library's own open, which a preloaded
 * open() does not see: refuse them here. */
#define FOPEN_LIKE(name)                                                              \
  FILE* name(const char* path, const char* mode) {                                    \
    static FILE* (*real)(const char*, const char*);                                   \
    if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, #name); \
    if (Refuse(path)) {                                                               \
      errno = EACCES;                                                                 \
      return NULL;                                                                    \
    }                                                                                 \
    return real(path, mode);                                                          \
  }
FOPEN_LIKE(fopen)
FOPEN_LIKE(fopen64)

/* How many of `size` bytes a transfer on fd may move, 0 when its budget is
 * spent (the caller then fails with `error`), or -1 when fd is not watched. */
static long long Allowance(long long* budgets, int fd, size_t size) {
  if (fd < 0 || fd >= kMaxFds || !watched[fd] || budgets[fd] < 0) return -1;
  return (long long)size > budgets[fd] ? budgets[fd] : (long long)size;
}

/* Charges what a transfer moved; a spent budget fails it. */
#define BUDGETED(budgets, error, call)                \
  do {                                                \
    long long allowed = Allowance(budgets, fd, size); \
    if (allowed == 0) {                               \
      errno = error;                                  \
      return -1;                                      \
    }                                                 \
    if (allowed > 0) size = (size_t)allowed;          \
    ssize_t n = call;                                 \
    if (allowed > 0 && n > 0) budgets[fd] -= n;       \
    return n;                                         \
  } while (0)

/* A write to a file of M2FAULT_SLOW waits first. */
static void SlowDown(int fd) {
  if (fd >= 0 && fd < kMaxFds && watched[fd]) Wait(slowWrite[fd]);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  SlowDown(fd);
  BUDGETED(writeBudget, ENOSPC, real(fd, buffer, size));
}

ssize_t read(int fd, void* buffer, size_t size) {
  static ssize_t (*real)(int, void*, size_t);
  if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  BUDGETED(readBudget, EIO, real(fd, buffer, size));
}

#define PWRITE_LIKE(name)                                                                   \
  ssize_t name(int fd, const void* buffer, size_t size, off_t at) {                         \
    static ssize_t (*real)(int, const void*, size_t, off_t);                                \
    if (!real) real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, #name); \
    SlowDown(fd);                                                                           \
    BUDGETED(writeBudget, ENOSPC, real(fd, buffer, size, at));                              \
  }
PWRITE_LIKE(pwrite)
PWRITE_LIKE(pwrite64)

/* Whether a read of `size` bytes at `at` takes in fd's bad spot. */
static int OverBadSpot(int fd, off_t at, size_t size) {
  if (fd < 0 || fd >= kMaxFds || !watched[fd] || badSpot[fd] < 0) return 0;
  return badSpot[fd] >= (long long)at && badSpot[fd] < (long long)at + (long long)size;
}

#define PREAD_LIKE(name)                                                              \
  ssize_t name(int fd, void* buffer, size_t size, off_t at) {                         \
    static ssize_t (*real)(int, void*, size_t, off_t);                                \
    if (!real) real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, #name); \
    if (OverBadSpot(fd, at, size)) {                                                  \
      errno = EIO;                                                                    \
      return -1;                                                                      \
    }                                                                                 \
    BUDGETED(readBudget, EIO, real(fd, buffer, size, at));                            \
  }
PREAD_LIKE(pread)
PREAD_LIKE(pread64)

int close(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (fd >= 0 && fd < kMaxFds) watched[fd] = 0;
  return real(fd);
}
