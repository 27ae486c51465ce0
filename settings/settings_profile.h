// The switches as the platform's profile functions read and write them, in
// the section [vellic].
#pragma once

#include <cstdint>
#include <span>

#include "win32/local_memory.h"
#include "settings/local_text.h"
#include "settings/settings_record.h"

// The switches of the file at `path`, whose bytes are `bytes`. False when the
// path needs a short copy that cannot be made; the caller keeps the defaults.
bool ReadSwitches(const LocalText& path, std::span<const std::uint8_t> bytes,
                  PluginSettings& settings);

// Every switch set, as 0 or 1, in the file at `path`, written from `bytes`
// just before, the other lines kept. Through a short copy, the copy's result
// is written over the file and `bytes` holds it.
bool SetSwitches(const LocalText& path, LocalArrayBlock<std::uint8_t>& bytes,
                 const PluginSettings& settings);
