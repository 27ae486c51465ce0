// vhost: loads an archive-extractor plug-in the way a viewer does and shows
// what each of its calls answers. Nothing a plug-in hands back is trusted:
// every pointer, size and code is checked before it is used.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "win32/unique_handle.h"
#include "tools/host/ansi_text.h"
#include "tools/host/host_records.h"
#include "tools/host/whole_files.h"
#include "tools/host/console.h"
#include "tools/host/plugin_api.h"

namespace {

constexpr DWORD kProbeBytes = 2048; // what viewers hand IsSupported
// Counts characters of the form in use, not bytes, so the same number serves the char and the
// wchar_t buffer. ShowInfo takes a length equal to it as too long, since no room would be left for
// the terminator.
constexpr int kInfoUnits = MAX_PATH;

using Bytes = std::vector<std::uint8_t>;

// One entry as shown, from either record form.
struct Entry {
    std::wstring method;
    // The key that --position selects by: FindEntry compares it, and the first entry with the
    // wanted value is taken.
    std::uintptr_t position = 0;
    std::uintptr_t compsize = 0;
    std::uintptr_t filesize = 0;
    std::intptr_t timestamp = 0;
    // Shown in front of the filename and compared between records, but neither the lookup by name
    // nor the search for an extracted file uses it.
    std::wstring path;
    std::wstring filename;
    // Zero counts as not given, and Describe then leaves it out.
    std::uint32_t crc = 0;
    // Compares every field, so a field added here also becomes part of RecordByName's check that
    // two calls agree.
    bool operator==(const Entry&) const = default;
};

// ok and entries are separate answers. Entries read before a missing terminator or a refused
// LocalFree are kept and shown while ok is false, so a filled list is no proof of success.
struct Listed {
    bool ok = false;
    std::vector<Entry> entries;
};

// Either half can stand without the other: bytes of the wrong size come with ok false, and a
// successful call with no listed entry to look for gives ok true and no bytes.
struct Extracted {
    bool ok = false;
    std::optional<Bytes> bytes; // what arrived, when it could be read
};

struct Options {
    std::wstring plugin;
    std::wstring command;
    // ParseArguments fixes how many there are for each command, which is what lets Run index them
    // without a check.
    std::vector<std::wstring> operands;
    bool narrow = false;
    std::uintptr_t position = 0;
    // Empty means no reference file was asked for, and MatchesExpected then passes everything.
    std::wstring expect;
};

// The length of text that may lack a terminator. The limit is tested before the character is read,
// so text[max] is never touched: with max 4, "00AM" gives 4 whether or not a zero follows.
template <typename Char> std::size_t BoundedLength(const Char* text, std::size_t max) {
    std::size_t length = 0;
    while (length < max && text[length] != 0)
        ++length;
    return length;
}

// The wide half of a compile-time pair. The templates below take this or NarrowForm as Form and
// use only the names both define, so a member added to one is needed in the other as soon as a
// template uses it.
struct WideForm {
    using Char = wchar_t;
    static constexpr const host::RecordLayout& kLayout = host::kWideLayout;
    using Text = std::wstring;
    using DestPtr = LPCWSTR;
    static constexpr const wchar_t* kSuffix = L"W";

    // Cannot fail, but returns an optional because the narrow form's conversion can, and the
    // shared templates test both alike.
    static std::optional<Text> Encode(const std::wstring& text) { return text; }
    static std::wstring Decode(const Char* text, std::size_t max) {
        return std::wstring(text, BoundedLength(text, max));
    }
    // Takes a non-const reference because the narrow call wants a writable pointer. The pointer is
    // good only while that string lives unchanged, so callers keep the string in a local across
    // the call.
    static DestPtr Dest(Text& text) { return text.c_str(); }
    static auto GetPluginInfo(const LoadedPlugin& p) { return p.GetPluginInfoW; }
    static auto IsSupported(const LoadedPlugin& p) { return p.IsSupportedW; }
    static auto GetArchiveInfo(const LoadedPlugin& p) { return p.GetArchiveInfoW; }
    static auto GetFileInfo(const LoadedPlugin& p) { return p.GetFileInfoW; }
    static auto GetFile(const LoadedPlugin& p) { return p.GetFileW; }
};

struct NarrowForm {
    using Char = char;
    static constexpr const host::RecordLayout& kLayout = host::kNarrowLayout;
    using Text = std::string;
    using DestPtr = LPSTR;
    static constexpr const wchar_t* kSuffix = L"";

    // Gives nothing when the name does not survive the conversion. A name with replaced characters
    // would make the plug-in look for another file.
    static std::optional<Text> Encode(const std::wstring& text) { return ToAnsiExactly(text); }
    static std::wstring Decode(const Char* text, std::size_t max) {
        return FromAnsi(std::string_view(text, BoundedLength(text, max)));
    }
    static DestPtr Dest(Text& text) { return text.data(); }
    static auto GetPluginInfo(const LoadedPlugin& p) { return p.GetPluginInfo; }
    static auto IsSupported(const LoadedPlugin& p) { return p.IsSupported; }
    static auto GetArchiveInfo(const LoadedPlugin& p) { return p.GetArchiveInfo; }
    static auto GetFileInfo(const LoadedPlugin& p) { return p.GetFileInfo; }
    static auto GetFile(const LoadedPlugin& p) { return p.GetFile; }
};

// Read at the host's own offsets: vhost shares no declaration with the plug-in.
template <typename Form> Entry ToEntry(const std::uint8_t* bytes) {
    // Listing records and single records both come through here, so RecordByName compares like
    // with like. The caller must supply kLayout.size readable bytes: List's loop bound and
    // RecordByName's buffer size see to that.
    const host::Entry record = host::ReadEntry(bytes, Form::kLayout);
    Entry entry;
    entry.method = MethodText(record.method);
    entry.position = static_cast<std::uintptr_t>(record.position);
    entry.compsize = static_cast<std::uintptr_t>(record.compsize);
    entry.filesize = static_cast<std::uintptr_t>(record.filesize);
    entry.timestamp = static_cast<std::intptr_t>(record.timestamp);
    entry.path = record.path;
    entry.filename = record.filename;
    entry.crc = record.crc;
    return entry;
}

std::wstring Describe(const Entry& entry) {
    std::wstring text = L"position " + std::to_wstring(entry.position) + L": " +
                        Quoted(entry.path + entry.filename) + L", " +
                        std::to_wstring(entry.filesize) + L" bytes (" +
                        std::to_wstring(entry.compsize) + L" stored), " + UtcDate(entry.timestamp) +
                        L", method " + Quoted(entry.method);
    if (entry.crc != 0)
        text += L", crc " + std::to_wstring(entry.crc);
    return text;
}

std::wstring FullPath(const std::wstring& path) {
    // Asked with no buffer, the call returns the size needed with the terminator; when the text
    // fits, it returns the length without it. For "C:\a.jpg" that is 9 first, then 8, and the
    // resize below drops the spare unit.
    const DWORD units = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (units == 0)
        return path;
    std::wstring full(units, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), units, full.data(), nullptr);
    // A result of units or more means the path no longer fits, as when the current directory
    // changed between the two calls. The path is then returned as it was given, as after any
    // failure here.
    if (written == 0 || written >= units)
        return path;
    full.resize(written);
    return full;
}

std::wstring JoinPath(const std::wstring& dir, const std::wstring& name) {
    // A folder such as "C:\" already ends in a separator and must not get a second one.
    if (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/'))
        return dir + name;
    return dir + L"\\" + name;
}

// The check behind --expect: the bytes that arrived against a reference file.
bool MatchesExpected(const Bytes& bytes, const std::wstring& expect) {
    // Passing when there is nothing to compare lets both extraction functions call this without a
    // condition.
    if (expect.empty())
        return true;
    const std::optional<Bytes> wanted = ReadBytes(expect);
    if (!wanted) {
        PrintLine(L"  cannot read " + Quoted(expect) + L": " + SystemMessage(::GetLastError()));
        return false;
    }
    if (bytes == *wanted) {
        PrintLine(L"  same bytes as " + Quoted(expect));
        return true;
    }
    // Stops at the first difference or at the end of the shorter side. If 3 bytes arrived and they
    // begin a 5-byte reference, the offset reported is 3, the first byte that is missing.
    std::size_t at = 0;
    while (at < bytes.size() && at < wanted->size() && bytes[at] == (*wanted)[at])
        ++at;
    PrintLine(L"  differs from " + Quoted(expect) + L" (" + std::to_wstring(wanted->size()) +
              L" bytes) from byte " + std::to_wstring(at) + L" on");
    return false;
}

// The size of the block a call handed over, once it is known to be one. A
// block handed over with a failure may not be a block at all: it is named,
// never touched.
std::optional<SIZE_T> ReceivedBlock(int code, unique_hlocal& block) {
    // A non-zero code always ends in nullopt. Releasing the handle gives up ownership without
    // freeing it, otherwise unique_hlocal would pass a doubtful value to LocalFree on the way out.
    if (code != 0) {
        if (block) {
            PrintLine(L"  but the failure came with a block; left alone");
            block.release();
        }
        return std::nullopt;
    }
    if (!block) {
        PrintLine(L"  but no block came back");
        return std::nullopt;
    }
    ::SetLastError(0);
    // Zero is both LocalSize's failure value and the size of an empty block. Only the last error,
    // cleared just before and read straight after, tells them apart, so no other call may come
    // between.
    const SIZE_T size = ::LocalSize(block.get());
    const DWORD sizeError = ::GetLastError();
    if (size == 0 && sizeError != 0) {
        PrintLine(L"  but LocalSize refuses the block: " + SystemMessage(sizeError));
        // What LocalSize does not accept must not reach LocalFree either, so it is let go here
        // too.
        block.release();
        return std::nullopt;
    }
    // The block still belongs to the caller's handle, and the caller passes it to FreeBlock once
    // its contents are copied.
    return size;
}

// Frees a block the plug-in handed over, and says so when LocalFree refuses it.
bool FreeBlock(unique_hlocal& block) {
    // Ownership is taken out first, so a refused block is not freed a second time by the
    // destructor. LocalFree returns null on success and the handle itself on failure. An empty
    // handle counts as freed.
    HLOCAL raw = block.release();
    if (raw != nullptr && ::LocalFree(raw) != nullptr) {
        PrintLine(L"  LocalFree refused the block: " + SystemMessage(::GetLastError()));
        return false;
    }
    return true;
}

template <typename Fn> bool Exported(Fn fn, const std::wstring& call) {
    if (fn == nullptr)
        PrintLine(call + L": not exported");
    return fn != nullptr;
}

// Prints the reason for a failure itself, so callers only have to stop. The wide form never fails
// here.
template <typename Form> std::optional<typename Form::Text> EncodeName(const std::wstring& name) {
    std::optional<typename Form::Text> text = Form::Encode(name);
    if (!text)
        PrintLine(Quoted(name) + L" has characters outside the ANSI code page");
    return text;
}

template <typename Form> bool ShowInfo(const LoadedPlugin& plugin) {
    std::wstring exports = L"exports: all eleven found";
    if (!plugin.missing.empty()) {
        exports = L"exports missing:";
        // Widens each char on its own, which is enough for the plain ASCII names of exports.
        for (const char* name : plugin.missing)
            exports += L" " + std::wstring(name, name + std::strlen(name));
    }
    PrintLine(exports);

    const std::wstring call = std::wstring(L"GetPluginInfo") + Form::kSuffix;
    const auto fn = Form::GetPluginInfo(plugin);
    if (!Exported(fn, call))
        return false;
    // One missing export fails the command even if all the texts below are fine. From here on ok
    // only goes from true to false, so every index is still shown after a bad one.
    bool ok = plugin.missing.empty();
    // 0 to 3 are this kind's texts; 4 shows what an index past them gives.
    for (int index = 0; index <= 4; ++index) {
        typename Form::Char buffer[kInfoUnits] = {};
        const int length = CallPlugin(call.c_str(), fn, index, buffer, kInfoUnits);
        std::wstring line =
            call + L"(" + std::to_wstring(index) + L") -> " + std::to_wstring(length);
        // Has to come before Decode, which trusts length as its reading limit. 259 is the longest
        // accepted; 260 or a negative number is reported and the buffer is left unread.
        if (length < 0 || length >= kInfoUnits) {
            line += L", more than the buffer of " + std::to_wstring(kInfoUnits) + L" holds";
            ok = false;
        } else if (length == 0) {
            line += L", no text";
        } else {
            // Decode also stops at the first zero, so a count that includes the terminator does no
            // harm: 5 for "00AM" still gives "00AM".
            const std::wstring text = Form::Decode(buffer, static_cast<std::size_t>(length));
            line += L" " + Quoted(text);
            if (index == 0 && text != L"00AM") {
                line += L", not an archive extractor (\"00AM\")";
                ok = false;
            }
        }
        PrintLine(line);
    }
    return ok;
}

template <typename Form> bool Probe(const LoadedPlugin& plugin, const std::wstring& file) {
    const std::wstring call = std::wstring(L"IsSupported") + Form::kSuffix;
    const auto fn = Form::IsSupported(plugin);
    if (!Exported(fn, call))
        return false;
    unique_hfile handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        PrintLine(L"cannot read " + Quoted(file) + L": " + SystemMessage(::GetLastError()));
        return false;
    }
    // The plug-in gets only an address, with no count, so the full 2048 bytes must exist. A
    // 500-byte file leaves 1548 zeros behind its data.
    Bytes head(kProbeBytes, 0);
    DWORD got = 0;
    // A failed read does not end the probe: the call is still made, and the printed line says it
    // was on 0 bytes.
    if (!::ReadFile(handle.get(), head.data(), kProbeBytes, &got, nullptr))
        got = 0;
    // Closed before the call, so that vhost's own handle cannot get in the way if the plug-in
    // opens the file by name.
    handle.reset();
    const auto name = EncodeName<Form>(file);
    if (!name)
        return false;
    const int answer =
        CallPlugin(call.c_str(), fn, name->c_str(), reinterpret_cast<std::uintptr_t>(head.data()));
    std::wstring line =
        call + L" on the first " + std::to_wstring(got) + L" bytes -> " + std::to_wstring(answer);
    // Only exactly 1 counts as a yes. Other non-zero answers are named as neither, and the return
    // below treats them as failures.
    line += answer == 1 ? L", supported" : answer == 0 ? L", not supported" : L", neither 0 nor 1";
    PrintLine(line);
    return answer == 1;
}

template <typename Form> Listed List(const LoadedPlugin& plugin, const std::wstring& file) {
    const std::size_t recordBytes = Form::kLayout.size;
    const std::wstring call = std::wstring(L"GetArchiveInfo") + Form::kSuffix;
    const auto fn = Form::GetArchiveInfo(plugin);
    const auto name = EncodeName<Form>(file);
    // Both checks have run by now except that a missing export cuts the test short; an encoding
    // failure was already printed above.
    if (!Exported(fn, call) || !name)
        return {};
    unique_hlocal block;
    const int code = CallPlugin(call.c_str(), fn, name->c_str(), LONG_PTR{0}, 0u, block.put());
    PrintLine(call + L" -> " + ResultName(code));
    const std::optional<SIZE_T> received = ReceivedBlock(code, block);
    if (!received)
        return {};
    const SIZE_T size = *received;

    Listed listed;
    bool terminated = false;
    const auto* bytes = static_cast<const unsigned char*>(block.get());
    // Reads whole records only. With 100-byte records and a 250-byte block, offsets 0 and 100 are
    // read and 200 is not, as it would run past the end. An empty block gives no entries and no
    // terminator.
    for (SIZE_T at = 0; at + recordBytes <= size; at += recordBytes) {
        if (host::IsTerminatorAt(bytes + at)) {
            terminated = true;
            break;
        }
        listed.entries.push_back(ToEntry<Form>(bytes + at));
    }
    std::wstring summary = L"  block of " + std::to_wstring(size) + L" bytes, " +
                           std::to_wstring(listed.entries.size()) +
                           (listed.entries.size() == 1 ? L" entry" : L" entries");
    // Odd bytes at the end are mentioned but do not fail the listing; only a missing terminator or
    // a refused LocalFree does.
    if (size % recordBytes != 0)
        summary += L", not a whole number of " + std::to_wstring(recordBytes) + L"-byte records";
    PrintLine(summary);
    for (const Entry& entry : listed.entries)
        PrintLine(L"  " + Describe(entry));
    if (!terminated)
        PrintLine(L"  but no terminator record within the block");
    // The entries are copies, so the block can go now. FreeBlock stands first because && would
    // skip it, and its report, when the terminator is missing.
    listed.ok = FreeBlock(block) && terminated;
    return listed;
}

// Asks for the entry's record by name, as a viewer does before showing it.
template <typename Form>
bool RecordByName(const LoadedPlugin& plugin, const std::wstring& file, const Entry& entry) {
    const std::wstring call = std::wstring(L"GetFileInfo") + Form::kSuffix;
    const auto fn = Form::GetFileInfo(plugin);
    const auto name = EncodeName<Form>(file);
    // Only the filename is asked for; a difference in path shows up in the comparison below.
    const auto entryName = EncodeName<Form>(entry.filename);
    if (!Exported(fn, call) || !name || !entryName)
        return false;
    // Starts as zeros, so a call that fails or writes nothing still leaves defined bytes for
    // ToEntry, which runs before the code is looked at.
    std::vector<std::uint8_t> record(Form::kLayout.size, 0);
    const int code = CallPlugin(call.c_str(), fn, name->c_str(), LONG_PTR{0}, entryName->c_str(),
                                0u, static_cast<void*>(record.data()));
    std::wstring line = call + L" " + Quoted(entry.filename) + L" -> " + ResultName(code);
    const Entry found = ToEntry<Form>(record.data());
    const bool same = code == 0 && found == entry;
    if (same)
        line += L", the listing's record";
    PrintLine(line);
    if (code == 0 && !same)
        PrintLine(L"  but the listing said " + Describe(entry) + L"; this record says " +
                  Describe(found));
    return same;
}

template <typename Form>
Extracted ExtractToFolder(const LoadedPlugin& plugin, const Options& options,
                          const std::wstring& file, const std::wstring& dir, const Entry* entry) {
    const std::wstring call = std::wstring(L"GetFile") + Form::kSuffix;
    const auto fn = Form::GetFile(plugin);
    const auto name = EncodeName<Form>(file);
    // Not const, unlike name, because Form::Dest needs a string it can give a writable pointer
    // into.
    auto dest = EncodeName<Form>(dir);
    if (!Exported(fn, call) || !name || !dest)
        return {};
    // Uses the position from the command line, not the entry's, so the call can be made even when
    // the listing had no such entry.
    const int code =
        CallPlugin(call.c_str(), fn, name->c_str(), static_cast<LONG_PTR>(options.position),
                   Form::Dest(*dest), 0u, FARPROC{nullptr}, LONG_PTR{0});
    PrintLine(call + L" position " + std::to_wstring(options.position) + L" to " + Quoted(dir) +
              L" -> " + ResultName(code));
    if (code != 0)
        return {};
    if (entry == nullptr)
        return {true, std::nullopt}; // nothing listed to look for
    if (entry->filename.empty()) {
        PrintLine(L"  but the listed entry has no name, so no file can be looked for");
        return {};
    }
    // The listing's name decides where to look, so a plug-in that writes under another name fails
    // here although its call succeeded.
    const std::wstring written = JoinPath(dir, entry->filename);
    Extracted extracted;
    extracted.bytes = ReadBytes(written);
    if (!extracted.bytes) {
        PrintLine(L"  but " + Quoted(written) + L" cannot be read: " +
                  SystemMessage(::GetLastError()));
        return extracted;
    }
    std::wstring line = L"  wrote " + Quoted(written) + L", " +
                        std::to_wstring(extracted.bytes->size()) + L" bytes";
    extracted.ok = extracted.bytes->size() == entry->filesize;
    if (!extracted.ok)
        line += L", but the listing said " + std::to_wstring(entry->filesize);
    PrintLine(line);
    // MatchesExpected comes first so that its line is printed even after the size check has
    // failed; the other way round, && would skip it.
    extracted.ok = MatchesExpected(*extracted.bytes, options.expect) && extracted.ok;
    return extracted;
}

template <typename Form>
Extracted ExtractToMemory(const LoadedPlugin& plugin, const Options& options,
                          const std::wstring& file, const std::wstring& outfile,
                          const Entry* entry) {
    const std::wstring call = std::wstring(L"GetFile") + Form::kSuffix;
    const auto fn = Form::GetFile(plugin);
    const auto name = EncodeName<Form>(file);
    if (!Exported(fn, call) || !name)
        return {};
    unique_hlocal block;
    // For memory output the destination parameter carries the address where the block's handle is
    // to be stored, hence the cast from a handle's address to what is otherwise a folder string.
    const int code =
        CallPlugin(call.c_str(), fn, name->c_str(), static_cast<LONG_PTR>(options.position),
                   reinterpret_cast<typename Form::DestPtr>(block.put()), kToMemory,
                   FARPROC{nullptr}, LONG_PTR{0});
    PrintLine(call + L" position " + std::to_wstring(options.position) + L" to memory -> " +
              ResultName(code));
    const std::optional<SIZE_T> received = ReceivedBlock(code, block);
    if (!received)
        return {};
    const SIZE_T size = *received;
    const auto* first = static_cast<const std::uint8_t*>(block.get());
    // Copies the contents out before FreeBlock, after which first points at nothing usable. Saving
    // and comparing work on the copy.
    Extracted extracted{true, Bytes(first, first + size)};
    extracted.ok = FreeBlock(block);

    std::wstring line = L"  block of " + std::to_wstring(size) + L" bytes";
    if (entry != nullptr && size != entry->filesize) {
        line += L", but the listing said " + std::to_wstring(entry->filesize);
        extracted.ok = false;
    }
    // A failed save fails the extraction but keeps the bytes, so the comparisons with the
    // reference and the folder output still take place.
    if (WriteBytes(outfile, *extracted.bytes)) {
        line += L", saved as " + Quoted(outfile);
    } else {
        line +=
            L", cannot be saved as " + Quoted(outfile) + L": " + SystemMessage(::GetLastError());
        extracted.ok = false;
    }
    PrintLine(line);
    extracted.ok = MatchesExpected(*extracted.bytes, options.expect) && extracted.ok;
    return extracted;
}

// The result points into listed.entries, so the listing must outlive it and stay unchanged. Among
// entries with the same position the first wins.
const Entry* FindEntry(const Listed& listed, std::uintptr_t position) {
    for (const Entry& entry : listed.entries) {
        if (entry.position == position)
            return &entry;
    }
    // Said only for a complete listing. After a failed one the entry may simply not have been
    // read, and the failure has been printed already.
    if (listed.ok)
        PrintLine(L"  no entry has position " + std::to_wstring(position));
    return nullptr;
}

template <typename Form>
Listed ListWithRecords(const LoadedPlugin& plugin, const std::wstring& file) {
    Listed listed = List<Form>(plugin, file);
    // RecordByName stands before && so that every entry is asked for, even after one has failed.
    for (const Entry& entry : listed.entries)
        listed.ok = RecordByName<Form>(plugin, file, entry) && listed.ok;
    return listed;
}

// The memory copy's name beside the file output: "Song.jpg" gives
// "Song.memory.jpg", so that the two can be compared side by side.
std::wstring MemoryCopyName(const Entry* entry, std::uintptr_t position) {
    // With no name to build on, the position serves: position 5 gives "entry5.memory".
    if (entry == nullptr || entry->filename.empty())
        return L"entry" + std::to_wstring(position) + L".memory";
    const std::wstring& name = entry->filename;
    const std::size_t dot = name.rfind(L'.');
    // A dot in first place is part of the name, not the start of an extension, so ".thumb" becomes
    // ".thumb.memory". A name without a dot gets the same ending.
    if (dot == std::wstring::npos || dot == 0)
        return name + L".memory";
    return name.substr(0, dot) + L".memory" + name.substr(dot);
}

// Returns true only if every step of the command succeeded; wmain turns that into the exit status.
// A command not matched by the tests below is taken as "all", which holds because ParseArguments
// lets no unknown word through.
template <typename Form> bool Run(const LoadedPlugin& plugin, const Options& options) {
    const std::wstring& command = options.command;
    std::vector<std::wstring> paths;
    // Made absolute here, so the plug-in's answers do not depend on how it treats relative paths
    // or the current directory.
    for (const std::wstring& operand : options.operands)
        paths.push_back(FullPath(operand));

    if (command == L"info")
        return ShowInfo<Form>(plugin);
    if (command == L"probe")
        return Probe<Form>(plugin, paths[0]);
    if (command == L"list")
        return ListWithRecords<Form>(plugin, paths[0]).ok;
    if (command == L"extract" || command == L"extract-memory") {
        const Listed listed = List<Form>(plugin, paths[0]);
        const Entry* entry = FindEntry(listed, options.position);
        // Tried even without a listed entry, to show what the plug-in answers for such a position.
        // The result is still a failure, because entry is tested below.
        const Extracted extracted =
            command == L"extract"
                ? ExtractToFolder<Form>(plugin, options, paths[0], paths[1], entry)
                : ExtractToMemory<Form>(plugin, options, paths[0], paths[1], entry);
        return listed.ok && entry != nullptr && extracted.ok;
    }

    // all
    bool ok = ShowInfo<Form>(plugin);
    // Each step runs before the earlier result is joined in, so one failure does not hide what the
    // later calls answer.
    ok = Probe<Form>(plugin, paths[0]) && ok;
    const Listed listed = ListWithRecords<Form>(plugin, paths[0]);
    const Entry* entry = FindEntry(listed, options.position);
    ok = listed.ok && entry != nullptr && ok;
    const Extracted toFolder = ExtractToFolder<Form>(plugin, options, paths[0], paths[1], entry);
    const std::wstring memoryCopy = JoinPath(paths[1], MemoryCopyName(entry, options.position));
    const Extracted toMemory = ExtractToMemory<Form>(plugin, options, paths[0], memoryCopy, entry);
    ok = toFolder.ok && toMemory.ok && ok;
    // Two empty optionals or one are skipped without being excused: wherever bytes are missing, a
    // failed extraction or a missing entry has already made ok false.
    if (toFolder.bytes && toMemory.bytes) {
        const bool same = *toFolder.bytes == *toMemory.bytes;
        PrintLine(same ? L"file and memory output hold the same bytes"
                       : L"file and memory output differ");
        ok = same && ok;
    }
    return ok;
}

constexpr const wchar_t* kUsage =
    L"usage: vhost PLUGIN COMMAND [OPERANDS] [--narrow] [--position N] [--expect FILE]\n"
    L"  info                     the information texts, indexes 0 to 4\n"
    L"  probe FILE               IsSupported on the file's first 2 KB\n"
    L"  list FILE                the listing, and each entry's record asked for by name\n"
    L"  extract FILE DIR         the entry at --position (default 0) into the folder DIR\n"
    L"  extract-memory FILE OUT  the entry through a memory block, saved as OUT\n"
    L"  all FILE DIR             all of these; the memory copy goes to DIR\\<entry>.memory.jpg\n"
    L"--narrow calls the ANSI forms (GetArchiveInfo ...) instead of the wide ones.\n"
    L"--expect FILE fails the extraction unless its bytes equal FILE's.\n"
    L"Exit status: 0 every call succeeded, 1 a call failed or answered wrongly,\n"
    L"2 bad usage or the plug-in did not load, 3 the plug-in crashed.";

// Options may stand anywhere among the words; what is left over is read in order as plug-in,
// command and operands. Any misuse gives nothing, and wmain prints the usage text.
std::optional<Options> ParseArguments(int argc, wchar_t** argv) {
    Options options;
    std::vector<std::wstring> words;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--narrow") {
            options.narrow = true;
        } else if ((arg == L"--position" || arg == L"--expect") && i + 1 < argc) {
            const std::wstring value = argv[++i];
            if (arg == L"--expect") {
                options.expect = FullPath(value);
                continue;
            }
            wchar_t* end = nullptr;
            errno = 0;
            const unsigned long long position = std::wcstoull(value.c_str(), &end, 10);
            // wcstoull accepts a minus sign and wraps the value, so it is refused by hand. The end
            // pointer catches "12x", errno catches overflow, and the last test matters where
            // pointers have 32 bits: 4294967296 parses but does not fit.
            if (value.empty() || value[0] == L'-' || *end != L'\0' || errno != 0 ||
                position > UINTPTR_MAX)
                return std::nullopt;
            options.position = static_cast<std::uintptr_t>(position);
        } else if (arg.starts_with(L"--")) {
            // Also reached by --position or --expect as the last argument, since the branch above
            // requires a value after them.
            return std::nullopt;
        } else {
            words.push_back(arg);
        }
    }
    if (words.size() < 2)
        return std::nullopt;
    options.plugin = words[0];
    options.command = words[1];
    options.operands.assign(words.begin() + 2, words.end());
    const std::size_t operands = options.operands.size();
    // The counts must match exactly, because Run uses paths[0] and paths[1] unchecked.
    const bool fits =
        (options.command == L"info" && operands == 0) ||
        ((options.command == L"probe" || options.command == L"list") && operands == 1) ||
        ((options.command == L"extract" || options.command == L"extract-memory" ||
          options.command == L"all") &&
         operands == 2);
    if (!fits)
        return std::nullopt;
    return options;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Comes before LoadPlugin, since loading a DLL can already run the plug-in's own code.
    ReportPluginCrashes();
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options) {
        PrintError(kUsage);
        return 2;
    }
    const std::wstring path = FullPath(options->plugin);
    const LoadedPlugin plugin = LoadPlugin(path);
    // Only a failed load stops here. Missing exports are left to the single commands, which report
    // the ones they need.
    if (!plugin.module) {
        PrintError(L"cannot load " + Quoted(path) + L": " + SystemMessage(plugin.loadError));
        return 2;
    }
    // The one place where the form is chosen; below it a run uses wide calls or narrow calls,
    // never a mixture.
    const bool ok =
        options->narrow ? Run<NarrowForm>(plugin, *options) : Run<WideForm>(plugin, *options);
    return ok ? 0 : 1;
}
