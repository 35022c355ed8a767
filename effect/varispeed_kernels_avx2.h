// The AVX2 kernels of the Varispeed block processing: the same work as
// BaselineKernels (varispeed_kernels.h), four doubles at a time, giving the
// same bits (no fused multiply-add, each sample's operations as in the plain
// loop). Only declared here: they are compiled alone with -mavx2 in
// varispeed_kernels_avx2.cpp, so no AVX2 instruction can reach code that every
// CPU runs, and they are called only once varispeed_processing.cpp has found
// AVX2 on the CPU. Built where the build defines KAVRO_VARISPEED_AVX2 (64-bit
// x86 with GCC or Clang, not Windows, whose 16-byte stack alignment the
// compiler's 32-byte spills there do not respect).
#pragma once

#include <cstdint>

#ifdef KAVRO_VARISPEED_AVX2

namespace kavro::varispeed_detail {

struct Avx2Kernels {
    static constexpr const char* name = "avx2";

    static std::uint32_t nonNegativeBits(const double* input, std::int32_t count) noexcept;
    static std::uint32_t nonNegativeBits(const float* input, std::int32_t count) noexcept;
    static void widenInto(double* target, const double* source, std::int32_t count) noexcept;
    static void widenInto(double* target, const float* source, std::int32_t count) noexcept;
    static void scaleInto(double* out, const double* source, std::int32_t count,
                          double gain) noexcept;
    static void scaleInto(float* out, const double* source, std::int32_t count,
                          double gain) noexcept;
    static void gatherInto(double* out, const double* ring, std::int64_t position,
                           std::int64_t step, int fractionBits, std::int32_t count,
                           double gain) noexcept;
    static void gatherInto(float* out, const double* ring, std::int64_t position,
                           std::int64_t step, int fractionBits, std::int32_t count,
                           double gain) noexcept;
    static void fillInto(double* out, std::int32_t count, double value) noexcept;
    static void fillInto(float* out, std::int32_t count, float value) noexcept;
};

}  // namespace kavro::varispeed_detail

#endif  // KAVRO_VARISPEED_AVX2
