// Failure injection for the project's own allocation helpers, so that tests
// can drive the out-of-memory paths. Inactive unless a test arms it.
#pragma once

// The next `n` allocations succeed and the one after fails (once).
// A negative `n` disarms it.
void FailAllocationAfter(int n);

// Called by every allocation helper before it allocates.
bool AllocationShouldFail();
