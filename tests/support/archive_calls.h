// The archive exports of either form fed with wide texts: the narrow form
// takes them through the ANSI code page and reads narrow records.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tools/host/ansi_text.h"
#include "tools/host/host_records.h"
#include "tools/host/plugin_exports.h"

namespace host {

enum class Form { Wide, Narrow };
inline const char* FormName(Form form) {
    return form == Form::Wide ? "Wide" : "Narrow";
}

class ArchiveCalls {
public:
    ArchiveCalls(const PluginExports& plugin, Form form) : plugin_(plugin), form_(form) {}

    const RecordLayout& layout() const { return form_ == Form::Wide ? kWideLayout : kNarrowLayout; }
    Form form() const { return form_; }

    int List(const std::wstring& name, LONG_PTR offset, unsigned flag, HLOCAL* out) const {
        if (form_ == Form::Wide)
            return plugin_.GetArchiveInfoW(name.c_str(), offset, flag, out);
        return plugin_.GetArchiveInfo(ToAnsi(name).c_str(), offset, flag, out);
    }

    // A file's bytes in memory instead of its name: `first` and `count` go
    // in `buf` and `len`, with input kind 1 in the flag.
    int ListBytes(const void* first, LONG_PTR count, HLOCAL* out, unsigned flag = 1) const {
        if (form_ == Form::Wide)
            return plugin_.GetArchiveInfoW(static_cast<LPCWSTR>(first), count, flag, out);
        return plugin_.GetArchiveInfo(static_cast<LPCSTR>(first), count, flag, out);
    }
    int InfoBytes(const void* first, LONG_PTR count, const std::wstring& entry, void* record,
                  unsigned flag = 1) const {
        if (form_ == Form::Wide)
            return plugin_.GetFileInfoW(static_cast<LPCWSTR>(first), count, entry.c_str(), flag,
                                        record);
        return plugin_.GetFileInfo(static_cast<LPCSTR>(first), count, ToAnsi(entry).c_str(), flag,
                                   record);
    }

    // Into a record of the host's, which may be bigger than the record.
    int Info(const std::wstring& name, LONG_PTR offset, const std::wstring& entry, unsigned flag,
             void* record) const {
        if (form_ == Form::Wide)
            return plugin_.GetFileInfoW(name.c_str(), offset, entry.c_str(), flag, record);
        return plugin_.GetFileInfo(ToAnsi(name).c_str(), offset, ToAnsi(entry).c_str(), flag,
                                   record);
    }
    int Info(const std::wstring& name, LONG_PTR offset, const std::wstring& entry, unsigned flag,
             HostRecord& record) const {
        return Info(name, offset, entry, flag, record.data());
    }

    int Extract(const std::wstring& name, LONG_PTR position, const std::wstring& dest,
                unsigned flag = 0) const {
        if (form_ == Form::Wide)
            return plugin_.GetFileW(name.c_str(), position, dest.c_str(), flag, nullptr, 0);
        std::string narrowDest = ToAnsi(dest);
        return plugin_.GetFile(ToAnsi(name).c_str(), position, narrowDest.data(), flag, nullptr, 0);
    }

    int ExtractToMemory(const std::wstring& name, LONG_PTR position, HLOCAL* out,
                        unsigned flag = kToMemory) const {
        if (form_ == Form::Wide)
            return plugin_.GetFileW(name.c_str(), position, reinterpret_cast<LPCWSTR>(out), flag,
                                    nullptr, 0);
        return plugin_.GetFile(ToAnsi(name).c_str(), position, reinterpret_cast<LPSTR>(out), flag,
                               nullptr, 0);
    }

    // The records of a listing block up to its terminator, within the block.
    std::vector<Entry> Records(HLOCAL listing) const { return ListedEntries(listing, layout()); }

private:
    const PluginExports& plugin_;
    Form form_;
};

} // namespace host
