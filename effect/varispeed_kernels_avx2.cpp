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

namespace kavro::varispeed_detail {

namespace {

// Stores four output samples, narrowed to the host's type.
inline void storeFour(double* out, __m256d four) noexcept {
    _mm256_storeu_pd(out, four);
}
inline void storeFour(float* out, __m256d four) noexcept {
    _mm_storeu_ps(out, _mm256_cvtpd_ps(four));
}

template <typename Sample>
void scale(Sample* out, const double* source, std::int32_t count, double gain) noexcept {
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
    for (; k < count; ++k) {
        out[k] = static_cast<Sample>(source[k] * gain);
    }
}

// Scattered slots, four at a time. Four scalar loads, not a gather
// instruction: on the CPUs this runs on a gather is no faster, and microcode
// updates have made it much slower on some.
template <typename Sample>
void gather(Sample* out, const double* ring, std::int64_t position, std::int64_t step,
            int fractionBits, std::int32_t count, double gain) noexcept {
    const __m256d gains = _mm256_set1_pd(gain);
    std::int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128d low = _mm_loadh_pd(_mm_load_sd(ring + (position >> fractionBits)),
                                         ring + ((position + step) >> fractionBits));
        const __m128d high = _mm_loadh_pd(_mm_load_sd(ring + ((position + 2 * step) >> fractionBits)),
                                          ring + ((position + 3 * step) >> fractionBits));
        storeFour(out + k, _mm256_mul_pd(_mm256_set_m128d(high, low), gains));
        position += 4 * step;
    }
    for (; k < count; ++k) {
        out[k] = static_cast<Sample>(ring[position >> fractionBits] * gain);
        position += step;
    }
}

}  // namespace

std::uint32_t Avx2Kernels::nonNegativeBits(const double* input, std::int32_t count) noexcept {
    const __m256d zero = _mm256_setzero_pd();
    std::uint32_t bits = 0;
    std::int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        // _CMP_GE_OS is the predicate of SSE2's cmpge: false for NaN.
        const int four = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(input + k), zero, _CMP_GE_OS));
        bits |= static_cast<std::uint32_t>(four) << k;
    }
    for (; k < count; ++k) {
        bits |= static_cast<std::uint32_t>(input[k] >= 0.0) << k;
    }
    return bits;
}

std::uint32_t Avx2Kernels::nonNegativeBits(const float* input, std::int32_t count) noexcept {
    const __m256 zero = _mm256_setzero_ps();
    std::uint32_t bits = 0;
    std::int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const int eight = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(input + k), zero, _CMP_GE_OS));
        bits |= static_cast<std::uint32_t>(eight) << k;
    }
    for (; k < count; ++k) {
        bits |= static_cast<std::uint32_t>(input[k] >= 0.0f) << k;
    }
    return bits;
}

void Avx2Kernels::widenInto(double* target, const double* source, std::int32_t count) noexcept {
    std::int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        _mm256_storeu_pd(target + k, _mm256_loadu_pd(source + k));
        _mm256_storeu_pd(target + k + 4, _mm256_loadu_pd(source + k + 4));
    }
    for (; k < count; ++k) {
        target[k] = source[k];
    }
}

void Avx2Kernels::widenInto(double* target, const float* source, std::int32_t count) noexcept {
    std::int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        _mm256_storeu_pd(target + k, _mm256_cvtps_pd(_mm_loadu_ps(source + k)));
    }
    for (; k < count; ++k) {
        target[k] = static_cast<double>(source[k]);
    }
}

void Avx2Kernels::scaleInto(double* out, const double* source, std::int32_t count,
                            double gain) noexcept {
    scale(out, source, count, gain);
}

void Avx2Kernels::scaleInto(float* out, const double* source, std::int32_t count,
                            double gain) noexcept {
    scale(out, source, count, gain);
}

void Avx2Kernels::gatherInto(double* out, const double* ring, std::int64_t position,
                             std::int64_t step, int fractionBits, std::int32_t count,
                             double gain) noexcept {
    gather(out, ring, position, step, fractionBits, count, gain);
}

void Avx2Kernels::gatherInto(float* out, const double* ring, std::int64_t position,
                             std::int64_t step, int fractionBits, std::int32_t count,
                             double gain) noexcept {
    gather(out, ring, position, step, fractionBits, count, gain);
}

void Avx2Kernels::fillInto(double* out, std::int32_t count, double value) noexcept {
    const __m256d values = _mm256_set1_pd(value);
    std::int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        _mm256_storeu_pd(out + k, values);
    }
    for (; k < count; ++k) {
        out[k] = value;
    }
}

void Avx2Kernels::fillInto(float* out, std::int32_t count, float value) noexcept {
    const __m256 values = _mm256_set1_ps(value);
    std::int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        _mm256_storeu_ps(out + k, values);
    }
    for (; k < count; ++k) {
        out[k] = value;
    }
}

}  // namespace kavro::varispeed_detail
