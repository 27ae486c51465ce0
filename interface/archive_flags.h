// The mode bits of the archive exports' `flag`.
#pragma once

enum class ArchiveFlag : unsigned int {
    InputKindMask = 0x7, // 0: a file on disk; 1: the file's bytes in memory
    MemoryInput = 0x1,
    MemoryOutput = 0x100,
};

inline unsigned int InputKind(unsigned int flag) {
    return flag & static_cast<unsigned int>(ArchiveFlag::InputKindMask);
}
inline bool RefusesInput(unsigned int flag) {
    return InputKind(flag) != 0;
}
// Set, `buf` is not a file's name but the address of the file's first byte
// and `len` their count.
inline bool IsMemoryInput(unsigned int flag) {
    return InputKind(flag) == static_cast<unsigned int>(ArchiveFlag::MemoryInput);
}
// Set, the extraction's `dest` is not a folder's name but the address of the
// host's HLOCAL, passed through the text parameter of the same signature.
inline bool WantsMemory(unsigned int flag) {
    return (flag & static_cast<unsigned int>(ArchiveFlag::MemoryOutput)) != 0;
}
