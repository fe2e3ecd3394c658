// Row loops built for AVX2 and for any x86-64 from one body, hand-written AVX2 loops, the choice between them.
#pragma once

#include "formats/portable_loops.h"

// Hand-written AVX2 loops are built on x86-64 with GCC or Clang, and run only where the processor has AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELVANE_HAVE_AVX2_LOOPS 1
#define KELVANE_AVX2_LOOP __attribute__((target("avx2")))
#endif

namespace kelvane {

// Which loops a conversion runs: the fastest this processor has, or the portable ones (which the
// tests hold the fast ones to: both give the same bytes).
enum class RowLoops { Fastest, Portable };

// Whether the AVX2 loops (hand-written, or built for AVX2 from a row loop's body) may run for a
// conversion asked to run `loops`: only where the processor has AVX2 and KELVANE_PORTABLE_LOOPS does
// not force the portable ones. Asked once per call, never per pixel.
inline bool UseAvx2Loops(RowLoops loops) {
#ifdef KELVANE_HAVE_AVX2_LOOPS
  static const bool processorHasAvx2 = __builtin_cpu_supports("avx2");
  return loops == RowLoops::Fastest && processorHasAvx2 && !PortableLoopsForced();
#else
  static_cast<void>(loops);
  return false;
#endif
}

// The loops a conversion asking for the fastest runs now.
inline RowLoops ActiveRowLoops() { return UseAvx2Loops(RowLoops::Fastest) ? RowLoops::Fastest : RowLoops::Portable; }

}  // namespace kelvane

// A row loop whose body, `name##Body` (marked KELVANE_ROW_LOOP_BODY), the compiler turns into vector
// code: built twice, for AVX2 and for any x86-64, and `name` choosing between them once per call, as
// UseAvx2Loops says. `parameters` and `arguments` are the parenthesised lists of the body.
#define KELVANE_ROW_LOOP_BODY [[gnu::always_inline]] inline
#ifdef KELVANE_HAVE_AVX2_LOOPS
#define KELVANE_ROW_LOOP(name, parameters, arguments)                         \
  KELVANE_AVX2_LOOP void name##BuiltForAvx2 parameters { name##Body arguments; }      \
  void name##Portable parameters { name##Body arguments; }                    \
  void name parameters {                                                      \
    if (::kelvane::UseAvx2Loops(::kelvane::RowLoops::Fastest)) {              \
      name##BuiltForAvx2 arguments;                                                \
      return;                                                                 \
    }                                                                         \
    name##Portable arguments;                                                 \
  }
#else
#define KELVANE_ROW_LOOP(name, parameters, arguments) \
  void name parameters { name##Body arguments; }
#endif
