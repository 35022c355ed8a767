// The AVX-512 kernel of the Varispeed block processing: the gather of
// scattered ring slots eight at a time, giving the same bits as the baseline's
// (each output is one slot times the gain). Only declared here: it is compiled
// alone with -mavx512f in varispeed_kernels_avx512.cpp and called (as
// Avx512Kernels) only once varispeed_processing.cpp has found AVX-512 on the
// CPU. Built where the build defines KAVRO_VARISPEED_AVX2.
#pragma once

#include <cstdint>

#ifdef KAVRO_VARISPEED_AVX2

namespace kavro::varispeed_detail::avx512 {

// Writes the first outputs of the gather, eight at a time, as far as it can
// (none at speeds above 1.0) and answers how many; the caller does the rest.
// ringSlots: the slots of the ring; nothing at or beyond it is read.
std::int32_t gatherInto(double* out, const double* ring, std::int64_t position, std::int64_t step,
                        int fractionBits, std::int32_t count, double gain,
                        std::int32_t ringSlots) noexcept;
std::int32_t gatherInto(float* out, const double* ring, std::int64_t position, std::int64_t step,
                        int fractionBits, std::int32_t count, double gain,
                        std::int32_t ringSlots) noexcept;

}  // namespace kavro::varispeed_detail::avx512

#endif  // KAVRO_VARISPEED_AVX2
