// The export and import tables of the built file, read from its bytes: what
// a host's loader sees before any code of the plug-in runs.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

// Bounds-checked reads of a PE file; any read outside the file marks it broken.
class PeFile {
public:
    explicit PeFile(ByteString bytes) : bytes_(std::move(bytes)) {
        const std::uint32_t pe = U32(0x3C);
        if (U16(0) != 0x5A4D || U32(pe) != 0x4550) {
            broken_ = true;
            return;
        }
        machine = U16(pe + 4);
        const std::uint16_t sections = U16(pe + 6);
        const std::uint16_t optionalSize = U16(pe + 20);
        characteristics = U16(pe + 22);
        optional_ = pe + 24;
        magic = U16(optional_);
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::size_t at = optional_ + optionalSize + 40 * i;
            sections_.push_back({U32(at + 12), U32(at + 8), U32(at + 20), U32(at + 16)});
        }
    }

    bool broken() const { return broken_; }

    struct Directory {
        std::uint32_t rva = 0, size = 0;
    };
    Directory DataDirectory(int index) {
        const std::size_t first = optional_ + (magic == 0x20B ? 112 : 96);
        const std::uint32_t count = U32(first - 4);
        if (static_cast<std::uint32_t>(index) >= count)
            return {};
        return {U32(first + 8 * index), U32(first + 8 * index + 4)};
    }

    std::uint32_t U32At(std::uint32_t rva) { return U32(Offset(rva)); }
    std::uint16_t U16At(std::uint32_t rva) { return U16(Offset(rva)); }
    std::string TextAt(std::uint32_t rva) {
        std::string text;
        for (std::size_t at = Offset(rva); !broken_; ++at) {
            const char c = static_cast<char>(Byte(at));
            if (c == 0)
                break;
            text.push_back(c);
        }
        return text;
    }

    std::uint16_t machine = 0, characteristics = 0, magic = 0;

private:
    struct Section {
        std::uint32_t rva, virtualSize, fileOffset, fileSize;
    };

    std::size_t Offset(std::uint32_t rva) {
        for (const Section& s : sections_) {
            const std::uint32_t span = s.virtualSize > s.fileSize ? s.virtualSize : s.fileSize;
            if (rva >= s.rva && rva - s.rva < span && rva - s.rva < s.fileSize)
                return s.fileOffset + (rva - s.rva);
        }
        broken_ = true;
        return 0;
    }
    std::uint8_t Byte(std::size_t at) {
        if (at >= bytes_.size()) {
            broken_ = true;
            return 0;
        }
        return bytes_[at];
    }
    std::uint16_t U16(std::size_t at) {
        return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
    }
    std::uint32_t U32(std::size_t at) {
        return U16(at) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
    }

    ByteString bytes_;
    std::vector<Section> sections_;
    std::size_t optional_ = 0;
    bool broken_ = false;
};

struct ExportTable {
    std::uint32_t base = 0, functions = 0;
    std::map<std::string, std::uint32_t> ordinalOf; // by name
    std::map<std::uint32_t, std::uint32_t> rvaOf;   // by ordinal
    std::vector<std::string> names;                 // in table order
    PeFile::Directory directory;
};

ExportTable ReadExports(PeFile& pe) {
    ExportTable table;
    table.directory = pe.DataDirectory(0);
    const std::uint32_t dir = table.directory.rva;
    table.base = pe.U32At(dir + 16);
    table.functions = pe.U32At(dir + 20);
    const std::uint32_t nameCount = pe.U32At(dir + 24);
    const std::uint32_t functionsAt = pe.U32At(dir + 28);
    const std::uint32_t namesAt = pe.U32At(dir + 32);
    const std::uint32_t ordinalsAt = pe.U32At(dir + 36);
    for (std::uint32_t i = 0; i < table.functions && !pe.broken(); ++i)
        table.rvaOf[table.base + i] = pe.U32At(functionsAt + 4 * i);
    for (std::uint32_t i = 0; i < nameCount && !pe.broken(); ++i) {
        const std::string name = pe.TextAt(pe.U32At(namesAt + 4 * i));
        table.names.push_back(name);
        table.ordinalOf[name] = table.base + pe.U16At(ordinalsAt + 2 * i);
    }
    return table;
}

// Every library named by the import table and the delay-load table.
std::vector<std::string> ReadImportedLibraries(PeFile& pe) {
    std::vector<std::string> libraries;
    if (const auto imports = pe.DataDirectory(1); imports.rva != 0) {
        for (std::uint32_t at = imports.rva; !pe.broken(); at += 20) {
            const std::uint32_t name = pe.U32At(at + 12);
            if (name == 0 && pe.U32At(at + 16) == 0)
                break;
            libraries.push_back(pe.TextAt(name));
        }
    }
    if (const auto delayed = pe.DataDirectory(13); delayed.rva != 0) {
        for (std::uint32_t at = delayed.rva; !pe.broken(); at += 32) {
            const std::uint32_t name = pe.U32At(at + 4);
            if (name == 0)
                break;
            libraries.push_back(pe.TextAt(name));
        }
    }
    return libraries;
}

// The functions imported by name, from the import and the delay-load tables.
std::vector<std::string> ReadImportedFunctions(PeFile& pe) {
    std::vector<std::string> functions;
    const std::uint32_t entryBytes = pe.magic == 0x20B ? 8 : 4;
    const auto readNames = [&](std::uint32_t lookup) {
        for (std::uint32_t at = lookup; lookup != 0 && !pe.broken(); at += entryBytes) {
            const std::uint32_t low = pe.U32At(at);
            const std::uint32_t high = entryBytes == 8 ? pe.U32At(at + 4) : 0;
            if (low == 0 && high == 0)
                break;
            const bool byOrdinal =
                entryBytes == 8 ? (high & 0x80000000u) != 0 : (low & 0x80000000u) != 0;
            if (!byOrdinal)
                functions.push_back(pe.TextAt(low + 2)); // behind the hint
        }
    };
    if (const auto imports = pe.DataDirectory(1); imports.rva != 0) {
        for (std::uint32_t at = imports.rva; !pe.broken(); at += 20) {
            const std::uint32_t lookup = pe.U32At(at);
            const std::uint32_t bound = pe.U32At(at + 16);
            if (pe.U32At(at + 12) == 0 && bound == 0)
                break;
            readNames(lookup != 0 ? lookup : bound);
        }
    }
    if (const auto delayed = pe.DataDirectory(13); delayed.rva != 0) {
        for (std::uint32_t at = delayed.rva; !pe.broken(); at += 32) {
            if (pe.U32At(at + 4) == 0)
                break;
            readNames(pe.U32At(at + 16));
        }
    }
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
    EXPECT_EQ(pe_->machine, kIs64 ? 0x8664 : 0x014C);
    EXPECT_EQ(pe_->magic, kIs64 ? 0x20B : 0x10B);
    EXPECT_NE(pe_->characteristics & 0x2000, 0) << "IMAGE_FILE_DLL";
    EXPECT_TRUE(PluginPath().ends_with(kIs64 ? L"\\vellic.sph" : L"\\vellic.spi"));
}

TEST_F(PluginFile, ExportsExactlyTheTenPlainNamesAtOrdinalsOneToTen) {
    const ExportTable table = ReadExports(*pe_);
    ASSERT_FALSE(pe_->broken());

    EXPECT_EQ(table.base, 1u);
    EXPECT_EQ(table.functions, 10u) << "no export beyond the ten, named or not";
    EXPECT_EQ(table.names, std::vector<std::string>(kExportNames.begin(), kExportNames.end()));
    for (std::size_t i = 0; i < kExportNames.size(); ++i)
        EXPECT_EQ(table.ordinalOf.at(kExportNames[i]), i + 1) << kExportNames[i];
    for (const auto& [ordinal, rva] : table.rvaOf) {
        EXPECT_NE(rva, 0u) << "ordinal " << ordinal;
        const bool forwarder =
            rva >= table.directory.rva && rva - table.directory.rva < table.directory.size;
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
    EXPECT_EQ(::GetProcAddress(plugin.module(), MAKEINTRESOURCEA(11)), nullptr);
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
