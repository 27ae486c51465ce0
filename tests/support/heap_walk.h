// The busy blocks of every heap of the process: the local-memory heap and the
// C runtime's alike. Read it only around code that itself allocates nothing
// that outlives it, and not under WINEDEBUG=warn+heap, which keeps freed
// blocks back for a while.
#pragma once

#include <windows.h>

#include <algorithm>

#include "win32/unique_handle.h"

using unique_heap_lock = unique_any<HANDLE, &::HeapUnlock>;

template <typename Visit> void ForEachBusyHeapBlock(Visit&& visit) {
    // On the stack: a walk that allocated would count its own block.
    HANDLE heaps[256];
    const DWORD count = std::min<DWORD>(::GetProcessHeaps(256, heaps), 256);
    for (DWORD i = 0; i < count; ++i) {
        const HANDLE heap = heaps[i];
        if (!::HeapLock(heap))
            continue;
        const unique_heap_lock locked(heap);
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                visit(entry);
        }
    }
}

inline int CountBusyHeapBlocks() {
    int busy = 0;
    ForEachBusyHeapBlock([&](const PROCESS_HEAP_ENTRY&) { ++busy; });
    return busy;
}

// A block the C runtime allocates for a library and never frees stays here
// after the unload, though only its touched pages count as private memory
// under Wine.
inline SIZE_T HeapBytesInUse() {
    SIZE_T busy = 0;
    ForEachBusyHeapBlock([&](const PROCESS_HEAP_ENTRY& entry) { busy += entry.cbData; });
    return busy;
}
