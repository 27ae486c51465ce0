// The export and import tables of the built file, read from its bytes: what
// a host's loader sees before any code of the plug-in runs.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>

#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

// Bounds-checked reads of a PE file through the structures of winnt.h; any
// read outside the file marks it broken.
class PeFile {
public:
    explicit PeFile(ByteString bytes) : bytes_(std::move(bytes)) {
        const auto dos = Read<IMAGE_DOS_HEADER>(0);
        const auto pe = static_cast<std::size_t>(dos.e_lfanew);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE || Read<DWORD>(pe) != IMAGE_NT_SIGNATURE) {
            broken_ = true;
            return;
        }
        const auto file = Read<IMAGE_FILE_HEADER>(pe + sizeof(DWORD));
        machine = file.Machine;
        characteristics = file.Characteristics;
        const std::size_t optional = pe + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
        magic = Read<WORD>(optional);
        if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            CopyDirectories(Read<IMAGE_OPTIONAL_HEADER64>(optional));
        else
            CopyDirectories(Read<IMAGE_OPTIONAL_HEADER32>(optional));
        for (std::size_t i = 0; i < file.NumberOfSections; ++i)
            sections_.push_back(Read<IMAGE_SECTION_HEADER>(optional + file.SizeOfOptionalHeader +
                                                           sizeof(IMAGE_SECTION_HEADER) * i));
    }

    bool broken() const { return broken_; }
    bool is64() const { return magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC; }

    // Empty where the header has fewer directories than `index`.
    IMAGE_DATA_DIRECTORY DataDirectory(std::size_t index) const {
        return index < directoryCount_ ? directories_[index] : IMAGE_DATA_DIRECTORY{};
    }

    template <typename T> T ReadAt(std::uint32_t rva) { return Read<T>(Offset(rva)); }
    std::string TextAt(std::uint32_t rva) {
        std::string text;
        for (std::size_t at = Offset(rva); !broken_; ++at) {
            const char c = Read<char>(at);
            if (c == 0)
                break;
            text.push_back(c);
        }
        return text;
    }

    WORD machine = 0, characteristics = 0, magic = 0;

private:
    template <typename Optional> void CopyDirectories(const Optional& header) {
        directoryCount_ =
            std::min<std::size_t>(header.NumberOfRvaAndSizes, IMAGE_NUMBEROF_DIRECTORY_ENTRIES);
        std::copy_n(header.DataDirectory, IMAGE_NUMBEROF_DIRECTORY_ENTRIES, directories_);
    }

    std::size_t Offset(std::uint32_t rva) {
        for (const IMAGE_SECTION_HEADER& s : sections_) {
            const DWORD span = std::max<DWORD>(s.Misc.VirtualSize, s.SizeOfRawData);
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < span &&
                rva - s.VirtualAddress < s.SizeOfRawData)
                return s.PointerToRawData + (rva - s.VirtualAddress);
        }
        broken_ = true;
        return 0;
    }
    template <typename T> T Read(std::size_t at) {
        T value{};
        if (at > bytes_.size() || bytes_.size() - at < sizeof(T)) {
            broken_ = true;
            return value;
        }
        std::memcpy(&value, bytes_.data() + at, sizeof(T));
        return value;
    }

    ByteString bytes_;
    std::vector<IMAGE_SECTION_HEADER> sections_;
    IMAGE_DATA_DIRECTORY directories_[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {};
    std::size_t directoryCount_ = 0;
    bool broken_ = false;
};

struct ExportTable {
    std::uint32_t base = 0, functions = 0;
    std::map<std::string, std::uint32_t> ordinalOf; // by name
    std::map<std::uint32_t, std::uint32_t> rvaOf;   // by ordinal
    std::vector<std::string> names;                 // in table order
    IMAGE_DATA_DIRECTORY directory{};
};

ExportTable ReadExports(PeFile& pe) {
    ExportTable table;
    table.directory = pe.DataDirectory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    const auto dir = pe.ReadAt<IMAGE_EXPORT_DIRECTORY>(table.directory.VirtualAddress);
    table.base = dir.Base;
    table.functions = dir.NumberOfFunctions;
    for (std::uint32_t i = 0; i < table.functions && !pe.broken(); ++i)
        table.rvaOf[table.base + i] = pe.ReadAt<DWORD>(dir.AddressOfFunctions + 4 * i);
    for (std::uint32_t i = 0; i < dir.NumberOfNames && !pe.broken(); ++i) {
        const std::string name = pe.TextAt(pe.ReadAt<DWORD>(dir.AddressOfNames + 4 * i));
        table.names.push_back(name);
        table.ordinalOf[name] = table.base + pe.ReadAt<WORD>(dir.AddressOfNameOrdinals + 2 * i);
    }
    return table;
}

// Calls `visit` with each descriptor of type D in data directory `index`, up
// to the one that `closes` says ends the table.
template <typename D, typename Closes, typename Visit>
void ForEachDescriptor(PeFile& pe, std::size_t index, Closes&& closes, Visit&& visit) {
    const auto table = pe.DataDirectory(index);
    if (table.VirtualAddress == 0)
        return;
    for (std::uint32_t at = table.VirtualAddress; !pe.broken(); at += sizeof(D)) {
        const auto entry = pe.ReadAt<D>(at);
        if (closes(entry))
            break;
        visit(entry);
    }
}

// The import table ends with an all-zero descriptor.
template <typename Visit> void ForEachImport(PeFile& pe, Visit&& visit) {
    ForEachDescriptor<IMAGE_IMPORT_DESCRIPTOR>(
        pe, IMAGE_DIRECTORY_ENTRY_IMPORT,
        [](const IMAGE_IMPORT_DESCRIPTOR& e) { return e.Name == 0 && e.FirstThunk == 0; }, visit);
}

// The delay-load table ends with a descriptor that names no library.
template <typename Visit> void ForEachDelayedImport(PeFile& pe, Visit&& visit) {
    ForEachDescriptor<IMAGE_DELAYLOAD_DESCRIPTOR>(
        pe, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT,
        [](const IMAGE_DELAYLOAD_DESCRIPTOR& e) { return e.DllNameRVA == 0; }, visit);
}

// Every library named by the import table and the delay-load table.
std::vector<std::string> ReadImportedLibraries(PeFile& pe) {
    std::vector<std::string> libraries;
    ForEachImport(pe, [&](const IMAGE_IMPORT_DESCRIPTOR& entry) {
        libraries.push_back(pe.TextAt(entry.Name));
    });
    ForEachDelayedImport(pe, [&](const IMAGE_DELAYLOAD_DESCRIPTOR& entry) {
        libraries.push_back(pe.TextAt(entry.DllNameRVA));
    });
    return libraries;
}

// The names of the functions a lookup table imports by name.
template <typename Thunk>
void ReadNames(PeFile& pe, std::uint32_t lookup, decltype(Thunk{}.u1.Ordinal) byOrdinal,
               std::vector<std::string>& functions) {
    for (std::uint32_t at = lookup; lookup != 0 && !pe.broken(); at += sizeof(Thunk)) {
        const auto thunk = pe.ReadAt<Thunk>(at);
        if (thunk.u1.AddressOfData == 0)
            break;
        if ((thunk.u1.Ordinal & byOrdinal) == 0) // behind the hint
            functions.push_back(pe.TextAt(static_cast<std::uint32_t>(thunk.u1.AddressOfData) +
                                          offsetof(IMAGE_IMPORT_BY_NAME, Name)));
    }
}

// The functions imported by name, from the import and the delay-load tables.
std::vector<std::string> ReadImportedFunctions(PeFile& pe) {
    std::vector<std::string> functions;
    const auto readNames = [&](std::uint32_t lookup) {
        if (pe.is64())
            ReadNames<IMAGE_THUNK_DATA64>(pe, lookup, IMAGE_ORDINAL_FLAG64, functions);
        else
            ReadNames<IMAGE_THUNK_DATA32>(pe, lookup, IMAGE_ORDINAL_FLAG32, functions);
    };
    ForEachImport(pe, [&](const IMAGE_IMPORT_DESCRIPTOR& entry) {
        readNames(entry.OriginalFirstThunk != 0 ? entry.OriginalFirstThunk : entry.FirstThunk);
    });
    ForEachDelayedImport(
        pe, [&](const IMAGE_DELAYLOAD_DESCRIPTOR& entry) { readNames(entry.ImportNameTableRVA); });
    return functions;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class PluginFile : public ::testing::Test {
protected:
    void SetUp() override {
        auto bytes = ReadBytes(PluginPath());
        ASSERT_TRUE(bytes) << "cannot read " << VELLIC_PLUGIN_FILE;
        pe_.emplace(std::move(*bytes));
        ASSERT_FALSE(pe_->broken()) << "not a PE file";
    }
    std::optional<PeFile> pe_;
};

TEST_F(PluginFile, IsALibraryForThisBuildsMachine) {
    EXPECT_EQ(pe_->machine, kIs64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(pe_->magic, kIs64 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_NE(pe_->characteristics & IMAGE_FILE_DLL, 0) << "IMAGE_FILE_DLL";
    EXPECT_TRUE(PluginPath().ends_with(kIs64 ? L"\\vellic.sph" : L"\\vellic.spi"));
}

TEST_F(PluginFile, ExportsExactlyTheTenPlainNamesAtOrdinalsOneToTen) {
    const ExportTable table = ReadExports(*pe_);
    ASSERT_FALSE(pe_->broken());

    EXPECT_EQ(table.base, 1u);
    EXPECT_EQ(table.functions, 11u) << "no export beyond the eleven, named or not";
    std::vector<std::string> names(kExportNames.begin(), kExportNames.end());
    names.insert(names.begin(), "ConfigurationDlg"); // ordinal 11, first by name
    EXPECT_EQ(table.names, names);
    EXPECT_EQ(table.ordinalOf.at("ConfigurationDlg"), 11u);
    for (std::size_t i = 0; i < kExportNames.size(); ++i)
        EXPECT_EQ(table.ordinalOf.at(kExportNames[i]), i + 1) << kExportNames[i];
    for (const auto& [ordinal, rva] : table.rvaOf) {
        EXPECT_NE(rva, 0u) << "ordinal " << ordinal;
        const bool forwarder = rva >= table.directory.VirtualAddress &&
                               rva - table.directory.VirtualAddress < table.directory.Size;
        EXPECT_FALSE(forwarder) << "ordinal " << ordinal << " forwards elsewhere";
    }
}

TEST_F(PluginFile, ImportsOnlyLibrariesOfTheSystem) {
    const std::vector<std::string> libraries = ReadImportedLibraries(*pe_);
    ASSERT_FALSE(pe_->broken());
    ASSERT_FALSE(libraries.empty());

    wchar_t system[MAX_PATH];
    ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    for (const std::string& library : libraries) {
        const std::string lower = Lower(library);
        EXPECT_FALSE(lower.starts_with("libgcc_s") || lower.starts_with("libstdc++") ||
                     lower.starts_with("libwinpthread"))
            << library << " is the compiler's runtime";
        const std::wstring inSystem =
            std::wstring(system) + L"\\" + std::wstring(library.begin(), library.end());
        EXPECT_TRUE(Exists(inSystem)) << library << " is not a system library";
    }
}

// A slot taken at load is one fewer for the process at every unload that
// does not give it back; the static runtime's thread keys never do.
TEST_F(PluginFile, ImportsNoAllocatorOfThreadSlots) {
    const std::vector<std::string> functions = ReadImportedFunctions(*pe_);
    ASSERT_FALSE(pe_->broken());
    const auto imports = [&](const char* name) {
        return std::find(functions.begin(), functions.end(), name) != functions.end();
    };
    ASSERT_TRUE(imports("CreateFileW")) << "the import names were not read";
    for (const char* allocator : {"TlsAlloc", "FlsAlloc"})
        EXPECT_FALSE(imports(allocator)) << allocator << " is imported";
}

TEST_F(PluginFile, OrdinalsAndNamesResolveToTheSameCode) {
    const ExportTable table = ReadExports(*pe_);
    ASSERT_FALSE(pe_->broken());
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    const auto base = reinterpret_cast<std::uintptr_t>(plugin.module());

    for (std::size_t i = 0; i < kExportNames.size(); ++i) {
        const WORD ordinal = static_cast<WORD>(i + 1);
        const auto byName = reinterpret_cast<std::uintptr_t>(
            reinterpret_cast<void*>(::GetProcAddress(plugin.module(), kExportNames[i])));
        const auto byOrdinal = reinterpret_cast<std::uintptr_t>(
            reinterpret_cast<void*>(::GetProcAddress(plugin.module(), MAKEINTRESOURCEA(ordinal))));
        EXPECT_NE(byName, 0u) << kExportNames[i];
        EXPECT_EQ(byOrdinal, byName) << kExportNames[i];
        EXPECT_EQ(byName, base + table.rvaOf.at(ordinal)) << kExportNames[i];
    }
    EXPECT_EQ(::GetProcAddress(plugin.module(), MAKEINTRESOURCEA(11)),
              ::GetProcAddress(plugin.module(), "ConfigurationDlg"));
    EXPECT_EQ(::GetProcAddress(plugin.module(), MAKEINTRESOURCEA(12)), nullptr);
}

#if defined(__i386__)
// Calls `fn` with `count` arguments the way any stdcall caller does and tells
// how far the stack pointer moved: 0 when the callee removed its arguments.
std::intptr_t StackDrift(FARPROC fn, const std::uintptr_t* args, std::uintptr_t count) {
    std::intptr_t drift;
    asm volatile("movl %%esp, %%esi\n\t"
                 "1:\n\t"
                 "testl %%ecx, %%ecx\n\t"
                 "jz 2f\n\t"
                 "decl %%ecx\n\t"
                 "pushl (%%edx,%%ecx,4)\n\t"
                 "jmp 1b\n\t"
                 "2:\n\t"
                 "call *%%ebx\n\t"
                 "movl %%esp, %%edi\n\t"
                 "subl %%esi, %%edi\n\t"
                 "movl %%esi, %%esp\n\t"
                 : "=D"(drift), "+c"(count), "+d"(args)
                 : "b"(fn)
                 : "eax", "esi", "memory", "cc");
    return drift;
}

// A cdecl export would leave its arguments on the host's stack at every call.
TEST_F(PluginFile, EveryExportRemovesItsOwnArguments) {
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    wchar_t text[32];
    const char tag[] = "ID3\3\0\0\0\0";
    HLOCAL block = nullptr;
    std::vector<std::uint8_t> record(kWideLayout.size);
    const auto p = [](const void* address) { return reinterpret_cast<std::uintptr_t>(address); };
    const auto name = p("Z:\\no\\such\\file.mp3");
    const auto wideName = p(L"Z:\\no\\such\\file.mp3");
    // Flag 1 is refused at once, so the calls touch nothing.
    const std::map<std::string, std::vector<std::uintptr_t>> calls = {
        {"GetPluginInfo", {0, p(text), sizeof text}},
        {"GetPluginInfoW", {0, p(text), 32}},
        {"IsSupported", {name, p(tag)}},
        {"IsSupportedW", {wideName, p(tag)}},
        {"GetArchiveInfo", {name, 0, 1, p(&block)}},
        {"GetArchiveInfoW", {wideName, 0, 1, p(&block)}},
        {"GetFileInfo", {name, 0, p("a.jpg"), 1, p(record.data())}},
        {"GetFileInfoW", {wideName, 0, p(L"a.jpg"), 1, p(record.data())}},
        {"GetFile", {name, 0, p(&block), 1, 0, 0}},
        {"GetFileW", {wideName, 0, p(&block), 1, 0, 0}},
    };
    for (const auto& [export_, args] : calls) {
        const FARPROC fn = ::GetProcAddress(plugin.module(), export_.c_str());
        ASSERT_NE(fn, nullptr) << export_;
        EXPECT_EQ(StackDrift(fn, args.data(), args.size()), 0) << export_;
    }
}
#endif

} // namespace
} // namespace host
