// Row loops built for AVX2 and for any x86-64: compiler clones, hand-written AVX2 loops, the choice between them.
#pragma once

// Marks row loops to be built twice, for AVX2 and for any x86-64, the first chosen when the processor has it.
// Not under the thread sanitizer, whose instrumented choosers would run before its runtime is ready.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_THREAD__)
#define KELVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KELVANE_VECTOR_CLONES
#endif

// Hand-written AVX2 loops are built on x86-64 with GCC or Clang, and run only where the processor has AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELVANE_HAVE_AVX2_LOOPS 1
#define KELVANE_AVX2_LOOP __attribute__((target("avx2")))
#endif

namespace kelvane {

// Which loops a conversion runs: the fastest this processor has, or the portable ones (which the
// tests hold the fast ones to: both give the same bytes).
enum class RowLoops { Fastest, Portable };

// Whether the hand-written AVX2 loops may run for a conversion asked to run `loops`.
inline bool UseAvx2Loops(RowLoops loops) {
#ifdef KELVANE_HAVE_AVX2_LOOPS
  static const bool processorHasAvx2 = __builtin_cpu_supports("avx2");
  return loops == RowLoops::Fastest && processorHasAvx2;
#else
  static_cast<void>(loops);
  return false;
#endif
}

}  // namespace kelvane
