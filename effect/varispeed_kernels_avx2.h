// The AVX2 kernels of the Varispeed block processing: the same work as
// BaselineKernels (varispeed_kernels.h), four doubles at a time, giving the
// same bits (no fused multiply-add, each sample's operations as in the plain
// loop). Only declared here: they are compiled alone with -mavx2 in
// varispeed_kernels_avx2.cpp, so no AVX2 instruction can reach code that every
// CPU runs, and they are called (as Avx2Kernels) only once
// varispeed_processing.cpp has found AVX2 on the CPU. Built where the build
// defines KAVRO_VARISPEED_AVX2 (64-bit x86 with GCC or Clang, not Windows).
#pragma once

#include <cstdint>

#ifdef KAVRO_VARISPEED_AVX2

namespace kavro::varispeed_detail::avx2 {

void copyInto(double* target, const double* source, std::int32_t count) noexcept;
void widenInto(double* target, const float* source, std::int32_t count) noexcept;
void scaleInto(double* out, const double* source, std::int32_t count, double gain) noexcept;
void scaleInto(float* out, const double* source, std::int32_t count, double gain) noexcept;
void fillInto(double* out, std::int32_t count, double value) noexcept;
void fillInto(float* out, std::int32_t count, float value) noexcept;

}  // namespace kavro::varispeed_detail::avx2

#endif  // KAVRO_VARISPEED_AVX2
