#include "tests/support/alloc_fault.h"

#include <atomic>

namespace {
std::atomic<int> g_allocationsLeft{-1};
}

void FailAllocationAfter(int n) {
    g_allocationsLeft.store(n);
}

bool AllocationShouldFail() {
    int left = g_allocationsLeft.load();
    while (left >= 0) {
        // -1 after the failing allocation: the seam disarms itself.
        if (g_allocationsLeft.compare_exchange_weak(left, left - 1))
            return left == 0;
    }
    return false;
}
