// Marks row loops to be built twice, for AVX2 and for any x86-64, the first chosen when the processor has it.
#pragma once

// Not under the thread sanitizer, whose instrumented choosers would run before its runtime is ready.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_THREAD__)
#define KELVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KELVANE_VECTOR_CLONES
#endif
