#include "bytes/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

struct CpuFeatures {
    bool ssse3 = false;
    bool avx2 = false;
};

CpuFeatures AskCpu() {
    CpuFeatures features;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return features;
    features.ssse3 = (c & bit_SSSE3) != 0;
    // Intel SDM volume 1, 14.3: AVX needs the system to save the YMM state
    // (OSXSAVE, then XCR0 bits 1 and 2) as well as the processor to have it.
    const bool osSavesYmm = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0 && [] {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return (low & 0x6) == 0x6;
    }();
    if (osSavesYmm && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0)
        features.avx2 = (b & bit_AVX2) != 0;
#endif
    return features;
}

const CpuFeatures kCpu = AskCpu();

} // namespace

bool CpuHasSsse3() {
    return kCpu.ssse3;
}

bool CpuHasAvx2() {
    return kCpu.avx2;
}
