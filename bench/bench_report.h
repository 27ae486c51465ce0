// Timing and reporting shared by the benchmarks. Each case runs interleaved
// with what it is measured against in the same process, so that a noisy
// machine slows both alike and the ratio still compares across runs: a floor,
// the least work its answer needs, which it cannot beat; or a peer, another
// way to the same answer, which it may.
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
    std::int64_t againstNs = 0;
};

template <typename Case, typename Against>
Figures Measure(int repetitions, Case&& work, Against&& against) {
    // One untimed round warms the caches, the page cache and the allocator.
    work();
    against();
    std::vector<std::int64_t> workTimes;
    std::vector<std::int64_t> againstTimes;
    for (int i = 0; i < repetitions; ++i) {
        // Alternating the order keeps either from always running second.
        if (i % 2 == 0) {
            workTimes.push_back(TimeOnce(work));
            againstTimes.push_back(TimeOnce(against));
        } else {
            againstTimes.push_back(TimeOnce(against));
            workTimes.push_back(TimeOnce(work));
        }
    }
    return {Median(std::move(workTimes)), Median(std::move(againstTimes))};
}

inline double Ratio(std::int64_t ns, std::int64_t againstNs) {
    return againstNs > 0 ? static_cast<double>(ns) / againstNs : 0.0;
}

inline double Ratio(const Figures& figures) {
    return Ratio(figures.ns, figures.againstNs);
}

// A plug-in case against two floors: the least work its answer needs, and
// the calls the host's interface forces on any plug-in.
struct FloorFigures {
    std::int64_t ns = 0;
    std::int64_t floorNs = 0;
    std::int64_t interfaceNs = 0;
};

template <typename Case, typename Floor, typename InterfaceFloor>
FloorFigures MeasureAgainstFloors(int repetitions, Case&& work, Floor&& floor,
                                  InterfaceFloor&& interfaceFloor) {
    work();
    floor();
    interfaceFloor();
    std::vector<std::int64_t> times[3];
    for (int i = 0; i < repetitions; ++i) {
        // Each of the three runs first, second and third in turn.
        for (int k = 0; k < 3; ++k) {
            switch ((i + k) % 3) {
            case 0:
                times[0].push_back(TimeOnce(work));
                break;
            case 1:
                times[1].push_back(TimeOnce(floor));
                break;
            default:
                times[2].push_back(TimeOnce(interfaceFloor));
                break;
            }
        }
    }
    return {Median(std::move(times[0])), Median(std::move(times[1])), Median(std::move(times[2]))};
}

// case=<name> ns=<median> floor_ns=<median> ratio=<x>
inline void ReportAgainstFloor(const char* name, const Figures& figures) {
    std::printf("case=%s ns=%lld floor_ns=%lld ratio=%.2f\n", name,
                static_cast<long long>(figures.ns), static_cast<long long>(figures.againstNs),
                Ratio(figures));
    std::fflush(stdout);
}

// case=<name> ns=<median> floor_ns=<median> ratio=<x>
//   interface_floor_ns=<median> interface_ratio=<x>
inline void ReportAgainstFloors(const char* name, const FloorFigures& figures) {
    std::printf("case=%s ns=%lld floor_ns=%lld ratio=%.2f interface_floor_ns=%lld "
                "interface_ratio=%.2f\n",
                name, static_cast<long long>(figures.ns), static_cast<long long>(figures.floorNs),
                Ratio(figures.ns, figures.floorNs), static_cast<long long>(figures.interfaceNs),
                Ratio(figures.ns, figures.interfaceNs));
    std::fflush(stdout);
}

// case=<name> ns=<median> peer=<peer> peer_ns=<median> ratio=<x>
inline void ReportAgainstPeer(const char* name, const char* peer, const Figures& figures) {
    std::printf("case=%s ns=%lld peer=%s peer_ns=%lld ratio=%.2f\n", name,
                static_cast<long long>(figures.ns), peer, static_cast<long long>(figures.againstNs),
                Ratio(figures));
    std::fflush(stdout);
}
