#include "interface/module.h"

#include <windows.h>

#include <memory>

namespace {

// The runtime never destroys the cache itself: an unload destroys it below,
// and at process exit nothing does.
union ModuleCache {
    ModuleCache() : cache() {}
    ~ModuleCache() {}
    ArchiveCache cache;
};

ModuleCache g_module;

} // namespace

ArchiveCache& g_archiveCache = g_module.cache;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null `reserved` means the process is ending: other threads are
    // gone, perhaps inside the cache's lock, and the system takes back the
    // memory, so nothing is freed (Microsoft's DllMain guidance).
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        std::destroy_at(&g_module.cache);
    return TRUE;
}
