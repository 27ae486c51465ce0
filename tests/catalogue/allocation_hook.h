// A step run inside the next allocation through the catalogue's stand-in,
// on the allocating thread, before the block is made; once. Fixes an
// interleaving with code that allocates while it holds a lock.
#pragma once

#include <functional>

void RunInNextAllocation(std::function<void()> step);
