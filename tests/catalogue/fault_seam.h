// Drives the allocation-failure seam for the out-of-memory tests.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/alloc_fault.h"

// How many allocations through the seam `call` makes when none fails. Counted
// by the seam itself, so a failure that a call swallows still counts.
template <typename Call> int CountSeamAllocations(Call&& call) {
    constexpr int kBudget = 1 << 16;
    FailAllocationAfter(kBudget);
    call();
    int left = 0;
    while (left <= kBudget && !AllocationShouldFail())
        ++left;
    FailAllocationAfter(-1);
    return kBudget - left;
}

class FaultSeamTest : public ::testing::Test {
protected:
    void TearDown() override { FailAllocationAfter(-1); }
};
