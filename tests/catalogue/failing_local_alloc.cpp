// Stands in for win32's AllocateLocal in the test build, so that the
// tests can fail any allocation, or act inside one; the plug-in links the
// plain one.
#include <atomic>
#include <mutex>

#include "win32/local_memory.h"
#include "tests/catalogue/allocation_hook.h"
#include "tests/support/alloc_fault.h"

namespace {

std::mutex g_stepLock;
std::function<void()> g_step;
std::atomic<bool> g_stepArmed{false};

void RunArmedStep() {
    if (!g_stepArmed.load())
        return;
    std::function<void()> step;
    {
        const std::lock_guard held(g_stepLock);
        step.swap(g_step);
        g_stepArmed.store(false);
    }
    if (step)
        step();
}

} // namespace

void RunInNextAllocation(std::function<void()> step) {
    const std::lock_guard held(g_stepLock);
    g_step = std::move(step);
    g_stepArmed.store(static_cast<bool>(g_step));
}

unique_hlocal AllocateLocal(std::size_t bytes, LocalFill fill) {
    RunArmedStep();
    if (AllocationShouldFail())
        return {};
    return unique_hlocal(::LocalAlloc(static_cast<UINT>(fill), bytes));
}
