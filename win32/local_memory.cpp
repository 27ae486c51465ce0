#include "win32/local_memory.h"

// Alone in its file: the test builds link their own, which can be made to fail.
unique_hlocal AllocateLocal(std::size_t bytes, LocalFill fill) {
    return unique_hlocal(::LocalAlloc(static_cast<UINT>(fill), bytes));
}
