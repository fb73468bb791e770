// One marker for functions that run on the host and on CUDA devices. Under a
// host compiler it expands to nothing, so every such function is also an
// ordinary host function that the CPU tests exercise. TQ_ALWAYS_INLINE and
// TQ_NOINLINE overrule the compilers' choice on a hot path: a function that
// every step calls from one place goes into its caller, one that few steps
// reach stays out of it.
#pragma once

#if defined(__CUDACC__)
#define TQ_CPU_GPU __host__ __device__
#define TQ_GPU __device__
#else
#define TQ_CPU_GPU
#define TQ_GPU
#endif

#define TQ_ALWAYS_INLINE __attribute__((always_inline))
#define TQ_NOINLINE __attribute__((noinline))

// Out of line on the host, where a cold path kept apart spares the hot one
// its registers; inline on a device, where the frames of nested calls add up
// on every thread's stack.
#if defined(__CUDA_ARCH__)
#define TQ_HOST_NOINLINE TQ_ALWAYS_INLINE
#else
#define TQ_HOST_NOINLINE TQ_NOINLINE
#endif

// Inline on the host, where a collision that a large share of the steps
// reach goes into the step's loop, which keeps its registers across it; the
// compiler's choice on a device, whose stages have their own frames.
#if defined(__CUDA_ARCH__)
#define TQ_HOST_ALWAYS_INLINE
#else
#define TQ_HOST_ALWAYS_INLINE TQ_ALWAYS_INLINE
#endif

// Out of line on a device, where a large function inlined at each of its
// callers would make each of them need its registers (and compile it again);
// the compiler's choice on the host.
#if defined(__CUDA_ARCH__)
#define TQ_DEVICE_NOINLINE TQ_NOINLINE
#else
#define TQ_DEVICE_NOINLINE
#endif

// A constant table that device code reads too. nvcc cannot read a
// namespace-scope constexpr array in device code: TQ_DEVICE_COPY(type, name)
// places a copy of the constexpr `name` in device memory (one per translation
// unit), and TQ_TABLE(name) names the copy of the side that runs.
#if defined(__CUDACC__)
#define TQ_DEVICE_COPY(type, name) static __device__ const type name##OnDevice = name;
#else
#define TQ_DEVICE_COPY(type, name)
#endif
#if defined(__CUDA_ARCH__)
#define TQ_TABLE(name) name##OnDevice
#else
#define TQ_TABLE(name) name
#endif

// Unrolls the loop that follows four times in host code that the host
// compiler builds; nvcc's front end, which parses the host code of its
// translation units too, knows no GCC loop pragma, and there the loop stays
// as it is.
#if defined(__CUDACC__)
#define TQ_HOST_UNROLL_4
#else
#define TQ_HOST_UNROLL_4 _Pragma("GCC unroll 4")
#endif
