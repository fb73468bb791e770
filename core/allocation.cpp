/*
 * Allocation wrappers that print what could not be allocated and exit with code 1 when the heap is
 * exhausted, so callers never test for null.
 */
#include "core/allocation.h"

#include <cstdio>
#include <cstdlib>

void AllocationFailed(const char* what, size_t bytes) {
  if (bytes > 0) {
    printf("Error: Memory allocation failed (%s, %zu bytes).\n", what, bytes);
  } else {
    printf("Error: Memory allocation failed (%s).\n", what);  // a size the caller does not know
  }
  fflush(stdout);
  std::exit(1);
}

void* CheckedMalloc(size_t bytes, const char* what) {
  // A zero-byte request asks for one byte, because malloc(0) may return null, which would wrongly
  // be reported as a failure.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) AllocationFailed(what, bytes);
  return block;
}

void* CheckedRealloc(void* block, size_t bytes, const char* what) {
  if (bytes == 0) {
    std::free(block);
    return nullptr;
  }
  void* resized = std::realloc(block, bytes);
  if (resized == nullptr) AllocationFailed(what, bytes);
  return resized;
}
