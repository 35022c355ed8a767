// The AVX2 kernels (declared in varispeed_kernels_avx2.h). This file alone is
// compiled with -mavx2, so it includes nothing with inline code of its own:
// an inline function emitted here with AVX2 instructions could be the copy the
// linker keeps for every caller. Its helpers have internal linkage.
//
// Same bits as the baseline: packed multiply, compare, widen and narrow round
// exactly like their scalar forms under the same MXCSR (flush-to-zero
// included), and the build's -ffp-contract=off keeps every multiply a multiply.
#include "varispeed_kernels_avx2.h"

#include <immintrin.h>

namespace kavro::varispeed_detail::avx2 {

namespace {

// Stores four output samples, narrowed to the host's type.
inline void storeFour(double* out, __m256d four) noexcept {
    _mm256_storeu_pd(out, four);
}
inline void storeFour(float* out, __m256d four) noexcept {
    _mm_storeu_ps(out, _mm256_cvtpd_ps(four));
}

// The loops below finish with one vector that may overlap the one before it
// (the same outputs computed again, from the same inputs) instead of a scalar
// tail: fewer instructions for the short blocks where the fixed cost counts.
// The outputs never alias the ring the inputs come from.
template <typename Sample>
void scale(Sample* out, const double* source, std::int32_t count, double gain) noexcept {
    if (count < 4) {
        for (std::int32_t k = 0; k < count; ++k) {
            out[k] = static_cast<Sample>(source[k] * gain);
        }
        return;
    }
    const __m256d gains = _mm256_set1_pd(gain);
    std::int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        storeFour(out + k, _mm256_mul_pd(_mm256_loadu_pd(source + k), gains));
        storeFour(out + k + 4, _mm256_mul_pd(_mm256_loadu_pd(source + k + 4), gains));
    }
    if (k + 4 <= count) {
        storeFour(out + k, _mm256_mul_pd(_mm256_loadu_pd(source + k), gains));
        k += 4;
    }
    if (k < count) {
        k = count - 4;
        storeFour(out + k, _mm256_mul_pd(_mm256_loadu_pd(source + k), gains));
    }
}

}  // namespace

void widenInto(double* target, const float* source, std::int32_t count) noexcept {
    std::int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        _mm256_storeu_pd(target + k, _mm256_cvtps_pd(_mm_loadu_ps(source + k)));
    }
    for (; k < count; ++k) {
        target[k] = static_cast<double>(source[k]);
    }
}

void scaleInto(double* out, const double* source, std::int32_t count, double gain) noexcept {
    scale(out, source, count, gain);
}

void scaleInto(float* out, const double* source, std::int32_t count, double gain) noexcept {
    scale(out, source, count, gain);
}

void fillInto(double* out, std::int32_t count, double value) noexcept {
    if (count < 4) {
        for (std::int32_t k = 0; k < count; ++k) {
            out[k] = value;
        }
        return;
    }
    const __m256d values = _mm256_set1_pd(value);
    for (std::int32_t k = 0; k + 4 <= count; k += 4) {
        _mm256_storeu_pd(out + k, values);
    }
    _mm256_storeu_pd(out + count - 4, values);
}

void fillInto(float* out, std::int32_t count, float value) noexcept {
    if (count < 8) {
        for (std::int32_t k = 0; k < count; ++k) {
            out[k] = value;
        }
        return;
    }
    const __m256 values = _mm256_set1_ps(value);
    for (std::int32_t k = 0; k + 8 <= count; k += 8) {
        _mm256_storeu_ps(out + k, values);
    }
    _mm256_storeu_ps(out + count - 8, values);
}

// Short copies inline, four vectors at a time; from 128 samples on through
// memcpy, which has forms for them (wider stores, whole-line string moves,
// care of 4 KiB aliasing) that a plain vector loop did not match.
void copyInto(double* target, const double* source, std::int32_t count) noexcept {
    if (count >= 128 || count < 4) {
        __builtin_memcpy(target, source, sizeof(double) * static_cast<unsigned long>(count));
        return;
    }
    std::int32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m256d a = _mm256_loadu_pd(source + k);
        const __m256d b = _mm256_loadu_pd(source + k + 4);
        const __m256d c = _mm256_loadu_pd(source + k + 8);
        const __m256d d = _mm256_loadu_pd(source + k + 12);
        _mm256_storeu_pd(target + k, a);
        _mm256_storeu_pd(target + k + 4, b);
        _mm256_storeu_pd(target + k + 8, c);
        _mm256_storeu_pd(target + k + 12, d);
    }
    for (; k + 4 <= count; k += 4) {
        _mm256_storeu_pd(target + k, _mm256_loadu_pd(source + k));
    }
    if (k < count) {
        _mm256_storeu_pd(target + count - 4, _mm256_loadu_pd(source + count - 4));
    }
}

}  // namespace kavro::varispeed_detail::avx2
