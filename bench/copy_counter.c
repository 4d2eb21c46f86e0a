// Counts the bytes that memcpy and memmove move while counting is on: interposed in the benchmark program
// only (the executable's definitions take precedence over the C library's), forwarding to the library's own.
// libstdc++ copies string contents with these two; a copy that the compiler expands inline (a few bytes of
// known size) is not seen, which leaves out only the small envelope texts.
#define _GNU_SOURCE
#include "copy_counter.h"

#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>

static int counting;
static uint64_t counted;

typedef void* (*CopyFn)(void*, const void*, size_t);

static CopyFn library(const char* name) {
  CopyFn fn;
  // POSIX's way to take a function from dlsym without converting an object pointer to a function pointer.
  *(void**)(&fn) = dlsym(RTLD_NEXT, name);
  return fn;
}

void* memcpy(void* restrict to, const void* restrict from, size_t size) {
  static CopyFn real;
  if (real == NULL) real = library("memcpy");
  if (counting) counted += size;
  return real(to, from, size);
}

void* memmove(void* to, const void* from, size_t size) {
  static CopyFn real;
  if (real == NULL) real = library("memmove");
  if (counting) counted += size;
  return real(to, from, size);
}

void copy_counter_start(void) {
  counted = 0;
  counting = 1;
}

uint64_t copy_counter_stop(void) {
  counting = 0;
  return counted;
}
