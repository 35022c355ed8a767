// The data-parallel kernels of the Varispeed block processing that every
// target runs: SSE2 where the target has it, and the plain loop next to each
// that finishes the tail (and does all the work elsewhere). Each gives exactly
// what its plain loop gives. Avx2Kernels below brings in the wider kernels of
// varispeed_kernels_avx2.h for the CPUs that have them; the block flow
// (varispeed_block.h) takes either set as its Kernels parameter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "varispeed_kernels_avx2.h"
#include "varispeed_kernels_avx512.h"

// SSE2 is part of every x86-64 target and of the 32-bit builds (-msse2); its
// packed operations round exactly like the scalar ones, so they change no
// result. Other targets use the plain loops next to them.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KAVRO_VARISPEED_SSE2 1
#endif

namespace kavro::varispeed_detail {

struct BaselineKernels {
#ifdef KAVRO_VARISPEED_SSE2
    static constexpr const char* name = "sse2";
#else
    static constexpr const char* name = "plain";
#endif

    // Bit k of the result is set when input[k] >= 0.0 (false for NaN), for up
    // to 32 samples.
    static std::uint32_t nonNegativeBits(const double* input, std::int32_t count) noexcept {
        std::uint32_t bits = 0;
        std::int32_t k = 0;
#ifdef KAVRO_VARISPEED_SSE2
        const __m128d zero = _mm_setzero_pd();
        for (; k + 2 <= count; k += 2) {
            const int pair = _mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(input + k), zero));
            bits |= static_cast<std::uint32_t>(pair) << k;
        }
#endif
        for (; k < count; ++k) {
            bits |= static_cast<std::uint32_t>(input[k] >= 0.0) << k;
        }
        return bits;
    }

    // The same for float input: widening to double changes no comparison.
    static std::uint32_t nonNegativeBits(const float* input, std::int32_t count) noexcept {
        std::uint32_t bits = 0;
        std::int32_t k = 0;
#ifdef KAVRO_VARISPEED_SSE2
        const __m128 zero = _mm_setzero_ps();
        for (; k + 4 <= count; k += 4) {
            const int four = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(input + k), zero));
            bits |= static_cast<std::uint32_t>(four) << k;
        }
#endif
        for (; k < count; ++k) {
            bits |= static_cast<std::uint32_t>(input[k] >= 0.0f) << k;
        }
        return bits;
    }

    // nonNegativeBits(input, 8), unrolled: the window most calls need.
    static std::uint32_t nonNegativeBits8(const double* input) noexcept {
#ifdef KAVRO_VARISPEED_SSE2
        const __m128d zero = _mm_setzero_pd();
        const auto pair = [&](int k) {
            return static_cast<std::uint32_t>(
                       _mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(input + k), zero)))
                   << k;
        };
        return pair(0) | pair(2) | pair(4) | pair(6);
#else
        return nonNegativeBits(input, 8);
#endif
    }
    static std::uint32_t nonNegativeBits8(const float* input) noexcept {
#ifdef KAVRO_VARISPEED_SSE2
        const __m128 zero = _mm_setzero_ps();
        const auto four = [&](int k) {
            return static_cast<std::uint32_t>(
                       _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(input + k), zero)))
                   << k;
        };
        return four(0) | four(4);
#else
        return nonNegativeBits(input, 8);
#endif
    }

    // target[k] = source[k] widened to double.
    static void widenInto(double* target, const double* source, std::int32_t count) noexcept {
        std::memcpy(target, source, sizeof(double) * static_cast<std::size_t>(count));
    }

    static void widenInto(double* target, const float* source, std::int32_t count) noexcept {
        std::int32_t k = 0;
#ifdef KAVRO_VARISPEED_SSE2
        for (; k + 4 <= count; k += 4) {
            const __m128 four = _mm_loadu_ps(source + k);
            _mm_storeu_pd(target + k, _mm_cvtps_pd(four));
            _mm_storeu_pd(target + k + 2, _mm_cvtps_pd(_mm_movehl_ps(four, four)));
        }
#endif
        for (; k < count; ++k) {
            target[k] = static_cast<double>(source[k]);
        }
    }

#ifdef KAVRO_VARISPEED_SSE2
    // Stores two output samples, narrowed to the host's type.
    static void storePair(double* out, __m128d pair) noexcept {
        _mm_storeu_pd(out, pair);
    }
    static void storePair(float* out, __m128d pair) noexcept {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(pair)));
    }
#endif

    // out[k] = source[k] x gain, narrowed to the host's type.
    template <typename Sample>
    static void scaleInto(Sample* out, const double* source, std::int32_t count,
                          double gain) noexcept {
        std::int32_t k = 0;
#ifdef KAVRO_VARISPEED_SSE2
        const __m128d gains = _mm_set1_pd(gain);
        for (; k + 2 <= count; k += 2) {
            storePair(out + k, _mm_mul_pd(_mm_loadu_pd(source + k), gains));
        }
#endif
        for (; k < count; ++k) {
            out[k] = static_cast<Sample>(source[k] * gain);
        }
    }

    // out[k] = ring[slot of position + k x step] x gain, for positions that do
    // not reach the ring's end; the ring has ringSlots slots (wider kernels
    // may read any of them).
    template <typename Sample>
    static void gatherInto(Sample* out, const double* ring, std::int64_t position,
                           std::int64_t step, int fractionBits, std::int32_t count, double gain,
                           std::int32_t /*ringSlots*/) noexcept {
        std::int32_t k = 0;
#ifdef KAVRO_VARISPEED_SSE2
        const __m128d gains = _mm_set1_pd(gain);
        for (; k + 2 <= count; k += 2) {
            const __m128d first = _mm_load_sd(ring + (position >> fractionBits));
            const __m128d pair = _mm_loadh_pd(first, ring + ((position + step) >> fractionBits));
            storePair(out + k, _mm_mul_pd(pair, gains));
            position += 2 * step;
        }
#endif
        for (; k < count; ++k) {
            out[k] = static_cast<Sample>(ring[position >> fractionBits] * gain);
            position += step;
        }
    }

    // out[k] = value for every k: the playback at speed 0.
    static void fillInto(double* out, std::int32_t count, double value) noexcept {
        std::int32_t k = 0;
#ifdef KAVRO_VARISPEED_SSE2
        const __m128d values = _mm_set1_pd(value);
        for (; k + 2 <= count; k += 2) {
            _mm_storeu_pd(out + k, values);
        }
#endif
        for (; k < count; ++k) {
            out[k] = value;
        }
    }
    static void fillInto(float* out, std::int32_t count, float value) noexcept {
        std::int32_t k = 0;
#ifdef KAVRO_VARISPEED_SSE2
        const __m128 values = _mm_set1_ps(value);
        for (; k + 4 <= count; k += 4) {
            _mm_storeu_ps(out + k, values);
        }
#endif
        for (; k < count; ++k) {
            out[k] = value;
        }
    }
};

#ifdef KAVRO_VARISPEED_AVX2
// The AVX2 set. The crossing search (a window of 8 samples first) stays the
// baseline's: a call into the AVX2 file would cost more than the wider
// registers save there. So does the gather of scattered slots: with four
// lanes (scalar loads or the gather instruction) it measured slower in the
// block flow than the baseline's two.
struct Avx2Kernels : BaselineKernels {
    static constexpr const char* name = "avx2";

    static void widenInto(double* target, const double* source, std::int32_t count) noexcept {
        avx2::copyInto(target, source, count);
    }
    static void widenInto(double* target, const float* source, std::int32_t count) noexcept {
        avx2::widenInto(target, source, count);
    }
    template <typename Sample>
    static void scaleInto(Sample* out, const double* source, std::int32_t count,
                          double gain) noexcept {
        avx2::scaleInto(out, source, count, gain);
    }
    template <typename Sample>
    static void fillInto(Sample* out, std::int32_t count, Sample value) noexcept {
        avx2::fillInto(out, count, value);
    }
};

// The AVX-512 set: the AVX2 set with an eight-lane gather for the speeds up
// to 1.0, the one place where the wider registers measured faster.
struct Avx512Kernels : Avx2Kernels {
    static constexpr const char* name = "avx512";

    template <typename Sample>
    static void gatherInto(Sample* out, const double* ring, std::int64_t position,
                           std::int64_t step, int fractionBits, std::int32_t count, double gain,
                           std::int32_t ringSlots) noexcept {
        const std::int32_t done =
            avx512::gatherInto(out, ring, position, step, fractionBits, count, gain, ringSlots);
        BaselineKernels::gatherInto(out + done, ring, position + done * step, step, fractionBits,
                                    count - done, gain, ringSlots);
    }
};
#endif

}  // namespace kavro::varispeed_detail
