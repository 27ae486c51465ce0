// Stands in for the catalogue's AllocateLocal in the test build, so that the
// tests can fail any allocation; the plug-in links the plain one.
#include "catalogue/local_memory.h"
#include "tests/support/alloc_fault.h"

unique_hlocal AllocateLocal(std::size_t bytes, LocalFill fill) {
    if (AllocationShouldFail())
        return {};
    return unique_hlocal(::LocalAlloc(static_cast<UINT>(fill), bytes));
}
