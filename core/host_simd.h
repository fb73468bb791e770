// The host's four-lane vector instructions (AVX2), where the compiler can
// target them: TQ_HOST_AVX2 is defined, <immintrin.h> included, and
// HostHasAvx2() tells whether the processor running the program has them.
// Code that uses them keeps a form for other processors beside it (and the
// devices keep their own), with the same operations in the same order.
#pragma once

#if !defined(__CUDA_ARCH__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TQ_HOST_AVX2 1
#include <immintrin.h>

// Read once, on the first call.
inline bool HostHasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return has;
}
#endif
