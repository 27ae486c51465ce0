// The export and import tables of the built file, read from its image: what
// a host's loader sees before any code of the plug-in runs.
#include <windows.h>

#include <dbghelp.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <span>

#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

using unique_hmapping = unique_any<HANDLE, &::CloseHandle>;
using unique_view = unique_any<void*, &::UnmapViewOfFile>;

// The built file mapped as the loader maps it, but with no loader step run:
// no import resolved, no DllMain. dbghelp finds the headers and the tables;
// what they point to is read here, each read checked against the image's size.
class PluginImage {
public:
    ::testing::AssertionResult Map(const std::wstring& path) {
        unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
        if (!file)
            return ::testing::AssertionFailure() << "cannot open, error " << ::GetLastError();
        unique_hmapping mapping(
            ::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
        if (mapping)
            view_.reset(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
        if (!view_)
            return ::testing::AssertionFailure() << "no image mapping, error " << ::GetLastError();
        headers_ = ::ImageNtHeader(view_.get());
        if (!headers_ || headers_->Signature != IMAGE_NT_SIGNATURE)
            return ::testing::AssertionFailure() << "not a PE file";
        size_ = headers_->OptionalHeader.SizeOfImage;
        return ::testing::AssertionSuccess();
    }

    const IMAGE_NT_HEADERS& headers() const { return *headers_; }
    bool broken() const { return broken_; }

    // The table of data directory `index` and its size; an empty span where
    // there is none.
    std::span<const std::uint8_t> Directory(USHORT index) {
        ULONG size = 0;
        const void* table = ::ImageDirectoryEntryToDataEx(view_.get(), TRUE, index, &size, nullptr);
        if (!table || size == 0)
            return {};
        const std::uint32_t rva = RvaOf(table);
        if (!Holds(rva, size))
            return {};
        return {static_cast<const std::uint8_t*>(table), size};
    }

    std::uint32_t RvaOf(const void* at) const {
        return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(at) - Base());
    }

    template <typename T> T ReadAt(std::uint32_t rva) {
        T value{};
        if (Holds(rva, sizeof(T)))
            std::memcpy(&value, Base() + rva, sizeof(T));
        return value;
    }
    std::string TextAt(std::uint32_t rva) {
        std::string text;
        for (std::uint32_t at = rva; Holds(at, 1) && Base()[at] != 0; ++at)
            text.push_back(static_cast<char>(Base()[at]));
        return text;
    }

private:
    const std::uint8_t* Base() const { return static_cast<const std::uint8_t*>(view_.get()); }
    // Marks the image broken where [rva, rva + bytes) leaves it.
    bool Holds(std::uint32_t rva, std::size_t bytes) {
        if (rva < size_ && bytes <= size_ - rva)
            return true;
        broken_ = true;
        return false;
    }

    unique_view view_;
    const IMAGE_NT_HEADERS* headers_ = nullptr;
    std::uint32_t size_ = 0;
    bool broken_ = false;
};

struct ExportTable {
    std::uint32_t base = 0, functions = 0;
    std::map<std::string, std::uint32_t> ordinalOf; // by name
    std::map<std::uint32_t, std::uint32_t> rvaOf;   // by ordinal
    std::vector<std::string> names;                 // in table order
    std::uint32_t at = 0, size = 0;                 // where the table lies
};

ExportTable ReadExports(PluginImage& image) {
    ExportTable table;
    const std::span<const std::uint8_t> directory = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (directory.size() < sizeof(IMAGE_EXPORT_DIRECTORY))
        return table;
    table.at = image.RvaOf(directory.data());
    table.size = static_cast<std::uint32_t>(directory.size());
    const auto dir = image.ReadAt<IMAGE_EXPORT_DIRECTORY>(table.at);
    table.base = dir.Base;
    table.functions = dir.NumberOfFunctions;
    for (std::uint32_t i = 0; i < table.functions && !image.broken(); ++i)
        table.rvaOf[table.base + i] = image.ReadAt<DWORD>(dir.AddressOfFunctions + 4 * i);
    for (std::uint32_t i = 0; i < dir.NumberOfNames && !image.broken(); ++i) {
        const std::string name = image.TextAt(image.ReadAt<DWORD>(dir.AddressOfNames + 4 * i));
        table.names.push_back(name);
        table.ordinalOf[name] = table.base + image.ReadAt<WORD>(dir.AddressOfNameOrdinals + 2 * i);
    }
    return table;
}

// Calls `visit` with each descriptor of type D in data directory `index`, up
// to the one that `closes` says ends the table.
template <typename D, typename Closes, typename Visit>
void ForEachDescriptor(PluginImage& image, USHORT index, Closes&& closes, Visit&& visit) {
    const std::span<const std::uint8_t> table = image.Directory(index);
    if (table.empty())
        return;
    for (std::uint32_t at = image.RvaOf(table.data()); !image.broken(); at += sizeof(D)) {
        const auto entry = image.ReadAt<D>(at);
        if (closes(entry))
            break;
        visit(entry);
    }
}

// The import table ends with an all-zero descriptor.
template <typename Visit> void ForEachImport(PluginImage& image, Visit&& visit) {
    ForEachDescriptor<IMAGE_IMPORT_DESCRIPTOR>(
        image, IMAGE_DIRECTORY_ENTRY_IMPORT,
        [](const IMAGE_IMPORT_DESCRIPTOR& e) { return e.Name == 0 && e.FirstThunk == 0; }, visit);
}

// The delay-load table ends with a descriptor that names no library.
template <typename Visit> void ForEachDelayedImport(PluginImage& image, Visit&& visit) {
    ForEachDescriptor<IMAGE_DELAYLOAD_DESCRIPTOR>(
        image, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT,
        [](const IMAGE_DELAYLOAD_DESCRIPTOR& e) { return e.DllNameRVA == 0; }, visit);
}

// Every library named by the import table and the delay-load table.
std::vector<std::string> ReadImportedLibraries(PluginImage& image) {
    std::vector<std::string> libraries;
    ForEachImport(image, [&](const IMAGE_IMPORT_DESCRIPTOR& entry) {
        libraries.push_back(image.TextAt(entry.Name));
    });
    ForEachDelayedImport(image, [&](const IMAGE_DELAYLOAD_DESCRIPTOR& entry) {
        libraries.push_back(image.TextAt(entry.DllNameRVA));
    });
    return libraries;
}

// The functions imported by name, from the import and the delay-load tables.
// The image is of this process's own width, as the build checks, so the
// thunks are this build's own.
std::vector<std::string> ReadImportedFunctions(PluginImage& image) {
    std::vector<std::string> functions;
    const auto readNames = [&](std::uint32_t lookup) {
        for (std::uint32_t at = lookup; lookup != 0 && !image.broken();
             at += sizeof(IMAGE_THUNK_DATA)) {
            const auto thunk = image.ReadAt<IMAGE_THUNK_DATA>(at);
            if (thunk.u1.AddressOfData == 0)
                break;
            if (!IMAGE_SNAP_BY_ORDINAL(thunk.u1.Ordinal)) // behind the hint
                functions.push_back(
                    image.TextAt(static_cast<std::uint32_t>(thunk.u1.AddressOfData) +
                                 offsetof(IMAGE_IMPORT_BY_NAME, Name)));
        }
    };
    ForEachImport(image, [&](const IMAGE_IMPORT_DESCRIPTOR& entry) {
        readNames(entry.OriginalFirstThunk != 0 ? entry.OriginalFirstThunk : entry.FirstThunk);
    });
    ForEachDelayedImport(image, [&](const IMAGE_DELAYLOAD_DESCRIPTOR& entry) {
        readNames(entry.ImportNameTableRVA);
    });
    return functions;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class PluginFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(image_.Map(PluginPath())) << VELLIC_PLUGIN_FILE; }
    PluginImage image_;
};

TEST_F(PluginFile, IsALibraryForThisBuildsMachine) {
    const IMAGE_NT_HEADERS& headers = image_.headers();
    EXPECT_EQ(headers.FileHeader.Machine,
              kIs64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(headers.OptionalHeader.Magic,
              kIs64 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_NE(headers.FileHeader.Characteristics & IMAGE_FILE_DLL, 0) << "IMAGE_FILE_DLL";
    EXPECT_TRUE(PluginPath().ends_with(kIs64 ? L"\\vellic.sph" : L"\\vellic.spi"));
}

TEST_F(PluginFile, ExportsTheTenPlainNamesAtOneToTenAndTheDialogAtEleven) {
    const ExportTable table = ReadExports(image_);
    ASSERT_FALSE(image_.broken());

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
        const bool forwarder = rva >= table.at && rva - table.at < table.size;
        EXPECT_FALSE(forwarder) << "ordinal " << ordinal << " forwards elsewhere";
    }
}

TEST_F(PluginFile, ImportsOnlyLibrariesOfTheSystem) {
    const std::vector<std::string> libraries = ReadImportedLibraries(image_);
    ASSERT_FALSE(image_.broken());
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
    const std::vector<std::string> functions = ReadImportedFunctions(image_);
    ASSERT_FALSE(image_.broken());
    const auto imports = [&](const char* name) {
        return std::find(functions.begin(), functions.end(), name) != functions.end();
    };
    ASSERT_TRUE(imports("CreateFileW")) << "the import names were not read";
    for (const char* allocator : {"TlsAlloc", "FlsAlloc"})
        EXPECT_FALSE(imports(allocator)) << allocator << " is imported";
}

TEST_F(PluginFile, OrdinalsAndNamesResolveToTheSameCode) {
    const ExportTable table = ReadExports(image_);
    ASSERT_FALSE(image_.broken());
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
