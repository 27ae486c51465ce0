// The process's private memory, as the soak and the load-cycle tests measure it.
#pragma once

#include <windows.h>

#include <psapi.h>

// Wine 8 leaves PrivateUsage zero; PagefileUsage is the same commit charge on
// Windows, and the process's resident private memory under Wine.
inline SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(),
                                reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                sizeof counters))
        return 0;
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}
