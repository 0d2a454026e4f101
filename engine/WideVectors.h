#pragma once
// Hot loops of the record reader and the conversion get a second variant for processors
// with AVX2 (wider vectors, and the bit-count instructions that come with it); the variant
// is chosen once, when the program is loaded. Other compilers and platforms, and the
// sanitizer builds, take the portable code only.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define LANE_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define LANE_WIDE_VECTORS
#endif
