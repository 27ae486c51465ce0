// An archive file opened for the cover's search: read on demand through a window,
// never whole, so that cost and memory follow the metadata, not the audio.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "catalogue/archive_file.h"
#include "win32/local_memory.h"
#include "catalogue/records.h"
#include "formats/cover_finder.h"
#include "win32/unique_handle.h"

// Reads beyond what the walk needs stop at this much read-ahead. The window
// starts at the first read-ahead and grows to this only for a long run.
constexpr std::size_t kArchiveWindowBytes = 1024 * 1024;
// A run is long once it has read this much through the first window.
constexpr std::uint64_t kArchiveLongRun = 1024 * 1024;

// What tells one version of a file from the next, however it was written.
struct FileStamp {
    std::uint64_t size = 0;
    FILETIME lastWrite{};
    // Taggers that keep a file's modification time rewrite it in place with
    // the same size and last-write time; the change time is the one no
    // program can set back (under Wine, the inode's change time).
    std::int64_t changed = 0;
    // False where the file system keeps no change time (it reads 0: FAT,
    // exFAT, some shares): such a stamp cannot tell that rewrite, so it
    // never vouches for what an earlier open of the file saw.
    bool changeKept = false;
};

// Equal in size, last-write time and change time.
bool SameStamp(const FileStamp& a, const FileStamp& b);

// Stays where it was opened: its source refers to its own window.
struct OpenedArchive {
    OpenedArchive() = default;
    OpenedArchive(OpenedArchive&&) = delete;
    OpenedArchive& operator=(OpenedArchive&&) = delete;

    unique_hfile handle;
    LocalArrayBlock<std::uint8_t> window;
    ByteSource source;
    FileStamp opened; // as the file stood when it was opened
};

// How often an open WithoutWriters that a writer refuses is asked again, a
// millisecond or a timer tick apart, before the file is read beside the
// writer: a tagger that opens, writes and closes holds it about a
// millisecond, and a read beside a write under way can mix two versions
// with nothing in the stamp to show it.
constexpr int kWriterWaits = 10;

// ReadError when the file cannot be opened, is no file on disk, or its size
// cannot be asked; OutOfMemory when the window cannot be had. Files of any
// size are taken. WithoutWriters falls back to WithWriters when a writer
// holds the file after kWriterWaits waits.
ResultCode OpenArchive(const wchar_t* name, OpenedArchive& file,
                       FileSharing sharing = FileSharing::WithWriters);

// OpenArchive in its two steps: the file opened and stamped, then the window
// the walk reads through, which a read that needs no walk goes without.
ResultCode OpenArchiveUnread(const wchar_t* name, OpenedArchive& file, FileSharing sharing);
ResultCode AttachWindow(OpenedArchive& file);

// ReadError when the file's stamp moved since it was opened: its bytes may
// come from two versions of it.
ResultCode CheckUnchanged(const OpenedArchive& file);

// A search's end as the host hears it: a file with no picture still lists.
ResultCode ResultOf(CoverStatus status);

// Where the picture lies; ReadError when a read the walk needed failed or
// came short of the size the file gave.
ResultCode FindArchiveCover(OpenedArchive& file, const CoverOptions& options, CoverLocation& where);

// Every picture, as FindAllPictures finds them; the same results as
// FindArchiveCover.
ResultCode FindArchivePictures(OpenedArchive& file, const CoverOptions& options,
                               AllPictures& pictures);

// The picture's bytes, whole, into `into` (of its length).
ResultCode CopyArchivePicture(OpenedArchive& file, const FoundPicture& picture,
                              std::span<std::uint8_t> into);
