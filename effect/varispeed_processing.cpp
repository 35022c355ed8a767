// The processors of varispeed_processing.h: the block flow instantiated for
// each kernel set the build has, and the choice among them by what the CPU
// offers.
#include "varispeed_processing.h"

#include <atomic>

#include "varispeed_block.h"
#include "varispeed_kernels.h"

#ifdef KAVRO_VARISPEED_AVX2
#include <cpuid.h>
#endif

namespace kavro {

namespace {

template <typename Kernels>
constexpr VarispeedProcessor processorOf() noexcept {
    return {Kernels::name, &varispeed_detail::processBlockWith<Kernels, double>,
            &varispeed_detail::processBlockWith<Kernels, float>};
}

// The widest first; the baseline, which every CPU of the target runs, last.
constexpr VarispeedProcessor kProcessors[] = {
#ifdef KAVRO_VARISPEED_AVX2
    processorOf<varispeed_detail::Avx512Kernels>(),
    processorOf<varispeed_detail::Avx2Kernels>(),
#endif
    processorOf<varispeed_detail::BaselineKernels>(),
};

#ifdef KAVRO_VARISPEED_AVX2
struct CpuFeatures {
    bool avx2 = false;
    bool avx512 = false;
};

// The instructions (CPUID leaf 7) and an operating system that saves their
// registers on a context switch (OSXSAVE, then XCR0: bits 1 and 2 for the
// 256-bit registers, 5 to 7 for the 512-bit ones and the masks), as a
// hypervisor may hide either.
CpuFeatures cpuFeatures() noexcept {
    CpuFeatures features;
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return features;
    }
    constexpr unsigned kOsxsave = 1u << 27;
    constexpr unsigned kAvx = 1u << 28;
    if ((ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) {
        return features;
    }
    unsigned xcr0Low = 0;
    unsigned xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return features;
    }
    constexpr unsigned kAvx2 = 1u << 5;
    constexpr unsigned kAvx512f = 1u << 16;
    features.avx2 = (xcr0Low & 0x06u) == 0x06u && (ebx & kAvx2) != 0;
    features.avx512 = features.avx2 && (xcr0Low & 0xe6u) == 0xe6u && (ebx & kAvx512f) != 0;
    return features;
}
#endif

// Index of the widest processor this CPU runs; those after it run too.
std::size_t firstRunnable() noexcept {
#ifdef KAVRO_VARISPEED_AVX2
    const CpuFeatures features = cpuFeatures();
    if (!features.avx2) {
        return 2;
    }
    if (!features.avx512) {
        return 1;
    }
#endif
    return 0;
}

// Null until the first call chooses. Racing first calls on two instances
// store the same pointer, so relaxed order is enough.
std::atomic<const VarispeedProcessor*> chosen{nullptr};

}  // namespace

std::span<const VarispeedProcessor> runnableVarispeedProcessors() noexcept {
    return std::span<const VarispeedProcessor>(kProcessors).subspan(firstRunnable());
}

const VarispeedProcessor& chosenVarispeedProcessor() noexcept {
    const VarispeedProcessor* processor = chosen.load(std::memory_order_relaxed);
    if (processor == nullptr) {
        processor = &kProcessors[firstRunnable()];
        chosen.store(processor, std::memory_order_relaxed);
    }
    return *processor;
}

}  // namespace kavro
