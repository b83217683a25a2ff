#pragma once

// Wider vectors where the processor has them, chosen once when the program is loaded: a function
// marked NEVRIX_VECTOR_CLONES is compiled three times, for x86-64-v4 (AVX-512), for x86-64-v3 (AVX2
// and FMA) and for the plain x86-64 baseline (SSE2), and everything it inlines is compiled with it.
// Elsewhere it is compiled once. Not under ThreadSanitizer: the chooser runs while the program is
// loaded, before the sanitizer is ready. NEVRIX_BASELINE_VECTORS keeps the baseline only and
// NEVRIX_AVX2_VECTORS leaves AVX-512 out, so that a build on a machine that has them can test the
// paths that other x86-64 processors take.

#if defined(__x86_64__) && defined(__has_attribute) && !defined(__SANITIZE_THREAD__) &&                      \
    !defined(NEVRIX_BASELINE_VECTORS)
#if __has_attribute(target_clones)
#ifdef NEVRIX_AVX2_VECTORS
#define NEVRIX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define NEVRIX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
#endif
#endif
#ifndef NEVRIX_VECTOR_CLONES
#define NEVRIX_VECTOR_CLONES
#endif
