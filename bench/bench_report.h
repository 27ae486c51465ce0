// Timing and reporting shared by the benchmarks. Each case runs interleaved
// with its floor in the same process, so that a noisy machine slows both
// alike and the ratio still compares across runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

// Makes the compiler treat `p` and what it points to as used, so that a copy
// made only to be timed is not optimised away.
inline void Escape(const void* p) {
    asm volatile("" : : "g"(p) : "memory");
}

template <typename Work> std::int64_t TimeOnce(Work& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
}

inline std::int64_t Median(std::vector<std::int64_t> samples) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t mid = samples.size() / 2;
    if (samples.size() % 2 != 0)
        return samples[mid];
    return (samples[mid - 1] + samples[mid]) / 2;
}

struct Figures {
    std::int64_t ns = 0;
    std::int64_t floorNs = 0;
};

template <typename Case, typename Floor>
Figures Measure(int repetitions, Case&& work, Floor&& floor) {
    // One untimed round warms the caches, the page cache and the allocator.
    work();
    floor();
    std::vector<std::int64_t> workTimes;
    std::vector<std::int64_t> floorTimes;
    for (int i = 0; i < repetitions; ++i) {
        // Alternating the order keeps either from always running second.
        if (i % 2 == 0) {
            workTimes.push_back(TimeOnce(work));
            floorTimes.push_back(TimeOnce(floor));
        } else {
            floorTimes.push_back(TimeOnce(floor));
            workTimes.push_back(TimeOnce(work));
        }
    }
    return {Median(std::move(workTimes)), Median(std::move(floorTimes))};
}

inline void Report(const char* name, const Figures& figures) {
    const double ratio =
        figures.floorNs > 0 ? static_cast<double>(figures.ns) / figures.floorNs : 0.0;
    std::printf("case=%s ns=%lld floor_ns=%lld ratio=%.2f\n", name,
                static_cast<long long>(figures.ns), static_cast<long long>(figures.floorNs), ratio);
    std::fflush(stdout);
}
