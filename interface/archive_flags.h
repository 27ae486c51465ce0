// The mode bits of the archive exports' `flag`.
#pragma once

enum class ArchiveFlag : unsigned int {
    InputKindMask = 0x7, // 0: a file on disk; nothing else is read
    MemoryOutput = 0x100,
};

inline bool RefusesInput(unsigned int flag) {
    return (flag & static_cast<unsigned int>(ArchiveFlag::InputKindMask)) != 0;
}
// Set, the extraction's `dest` is not a folder's name but the address of the
// host's HLOCAL, passed through the text parameter of the same signature.
inline bool WantsMemory(unsigned int flag) {
    return (flag & static_cast<unsigned int>(ArchiveFlag::MemoryOutput)) != 0;
}
