#include <windows.h>

#include "interface/archive_flags.h"

// Constructed by the runtime before DllMain sees the attach; its destruction
// runs from the library's exit list after the detach below has emptied it.
ArchiveCache g_archiveCache;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH)
        g_archiveCache.Clear();
    return TRUE;
}
