/* A preloaded allocator wrapper that records the peak of the memory a
 * program holds on its heap (the bytes of its live allocations) and writes
 * it, in bytes, to the file named by M2HEAP_OUT when the program ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static size_t live, peak;
static void* (*realMalloc)(size_t);
static void (*realFree)(void*);
static void* (*realRealloc)(void*, size_t);
static void* (*realCalloc)(size_t, size_t);
static int resolving;
static char bootstrap[65536];
static size_t bootstrapUsed;

static void Resolve(void) {
  if (realMalloc || resolving) return;
  resolving = 1;
  realMalloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
  realFree = (void (*)(void*))dlsym(RTLD_NEXT, "free");
  realRealloc = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
  realCalloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
  resolving = 0;
}

static void Count(void* p, int sign) {
  if (!p) return;
  size_t n = malloc_usable_size(p);
  if (sign > 0) {
    live += n;
    if (live > peak) peak = live;
  } else {
    live -= n;
  }
}

static int FromBootstrap(void* p) { return (char*)p >= bootstrap && (char*)p < bootstrap + sizeof bootstrap; }

void* malloc(size_t n) {
  Resolve();
  if (!realMalloc) { /* dlsym itself allocates */
    void* p = bootstrap + bootstrapUsed;
    bootstrapUsed += (n + 15) & ~(size_t)15;
    return p;
  }
  void* p = realMalloc(n);
  Count(p, 1);
  return p;
}

void free(void* p) {
  if (!p || FromBootstrap(p)) return;
  Resolve();
  Count(p, -1);
  realFree(p);
}

void* calloc(size_t a, size_t b) {
  Resolve();
  if (!realCalloc) {
    void* p = malloc(a * b);
    memset(p, 0, a * b);
    return p;
  }
  void* p = realCalloc(a, b);
  Count(p, 1);
  return p;
}

void* realloc(void* old, size_t n) {
  Resolve();
  if (old && FromBootstrap(old)) {
    void* p = malloc(n);
    memcpy(p, old, n);
    return p;
  }
  Count(old, -1);
  void* p = realRealloc(old, n);
  Count(p ? p : NULL, 1);
  if (!p && old) Count(old, 1);
  return p;
}

__attribute__((destructor)) static void Report(void) {
  const char* out = getenv("M2HEAP_OUT");
  if (!out) return;
  FILE* f = fopen(out, "w");
  if (!f) return;
  fprintf(f, "%zu\n", peak);
  fclose(f);
}
