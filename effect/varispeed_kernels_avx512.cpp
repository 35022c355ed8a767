// The AVX-512 gather (declared in varispeed_kernels_avx512.h). Like the AVX2
// file, this one alone is compiled with its instruction set (-mavx512f, with
// the build's -ffp-contract=off) and includes nothing with inline code of its
// own.
#include "varispeed_kernels_avx512.h"

#include <immintrin.h>

namespace kavro::varispeed_detail::avx512 {

namespace {

// Every lane, for the zero-masked forms used below: GCC 12's plain forms start
// from an undefined register and warn about it.
constexpr __mmask8 kAllLanes = 0xff;

inline void storeEight(double* out, __m512d eight) noexcept {
    _mm512_storeu_pd(out, eight);
}
inline void storeEight(float* out, __m512d eight) noexcept {
    _mm256_storeu_ps(out, _mm512_maskz_cvtpd_ps(kAllLanes, eight));
}

// At a speed up to 1.0 eight successive positions span at most eight slots:
// one load of the eight slots from the first position's on, then a
// permutation by each lane's slot offset (0 to 7), instead of eight loads.
template <typename Sample>
std::int32_t gather(Sample* out, const double* ring, std::int64_t position, std::int64_t step,
                    int fractionBits, std::int32_t count, double gain,
                    std::int32_t ringSlots) noexcept {
    std::int32_t k = 0;
    if (step <= (std::int64_t{1} << fractionBits)) {
        const __m512d gains = _mm512_set1_pd(gain);
        const __m512i lanes =
            _mm512_set_epi64(7 * step, 6 * step, 5 * step, 4 * step, 3 * step, 2 * step, step, 0);
        const __m128i shift = _mm_cvtsi32_si128(fractionBits);
        for (; k + 8 <= count; k += 8) {
            const std::int64_t first = position >> fractionBits;
            if (first + 8 > ringSlots) {
                break;  // the eight slots would run past the ring's end
            }
            const __m512i slots = _mm512_maskz_srl_epi64(
                kAllLanes, _mm512_add_epi64(_mm512_set1_epi64(position), lanes), shift);
            const __m512i offsets = _mm512_sub_epi64(slots, _mm512_set1_epi64(first));
            const __m512d window = _mm512_loadu_pd(ring + first);
            const __m512d picked = _mm512_maskz_permutexvar_pd(kAllLanes, offsets, window);
            storeEight(out + k, _mm512_mul_pd(picked, gains));
            position += 8 * step;
        }
    }
    return k;
}

}  // namespace

std::int32_t gatherInto(double* out, const double* ring, std::int64_t position, std::int64_t step,
                        int fractionBits, std::int32_t count, double gain,
                        std::int32_t ringSlots) noexcept {
    return gather(out, ring, position, step, fractionBits, count, gain, ringSlots);
}

std::int32_t gatherInto(float* out, const double* ring, std::int64_t position, std::int64_t step,
                        int fractionBits, std::int32_t count, double gain,
                        std::int32_t ringSlots) noexcept {
    return gather(out, ring, position, step, fractionBits, count, gain, ringSlots);
}

}  // namespace kavro::varispeed_detail::avx512
