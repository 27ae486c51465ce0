// What the module entry owns for the plug-in's lifetime.
#pragma once

#include "catalogue/archive_cache.h"

// Built before DllMain sees the attach; destroyed by DllMain on an unload.
extern ArchiveCache& g_archiveCache;
