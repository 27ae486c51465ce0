// Reads the version resource of the plug-in named on the command line and checks it against the
// project's version, which the build passes in as VELLIC_VERSION.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

int g_failures = 0;

void Fail(const wchar_t* what, const wchar_t* got, const wchar_t* want) {
    ++g_failures;
    std::fwprintf(stderr, L"FAIL %ls: got \"%ls\", want \"%ls\"\n", what, got ? got : L"(none)",
                  want);
}

// Splits "a.b.c" into the four 16-bit parts of a fixed version; missing parts are 0.
bool ParseVersion(const wchar_t* text, WORD parts[4]) {
    for (int i = 0; i < 4; ++i) {
        parts[i] = 0;
    }
    int index = 0;
    unsigned long value = 0;
    bool digit = false;
    for (const wchar_t* c = text;; ++c) {
        if (*c >= L'0' && *c <= L'9') {
            value = value * 10 + static_cast<unsigned long>(*c - L'0');
            digit = true;
            if (value > 0xFFFF) {
                return false;
            }
        } else if ((*c == L'.' || *c == 0) && digit && index < 4) {
            parts[index++] = static_cast<WORD>(value);
            value = 0;
            digit = false;
            if (*c == 0) {
                return true;
            }
        } else {
            return false;
        }
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fwprintf(stderr, L"usage: version_info_test <plug-in file>\n");
        return 2;
    }
    const wchar_t* path = argv[1];
    const wchar_t* version = L"" VELLIC_VERSION;
    const wchar_t* originalName = sizeof(void*) == 8 ? L"vellic.sph" : L"vellic.spi";

    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        std::fwprintf(stderr, L"FAIL no version resource in %ls (error %lu)\n", path,
                      GetLastError());
        return 1;
    }
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data())) {
        std::fwprintf(stderr, L"FAIL GetFileVersionInfoW (error %lu)\n", GetLastError());
        return 1;
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    WORD want[4];
    if (!ParseVersion(version, want)) {
        std::fwprintf(stderr, L"FAIL the build's version \"%ls\" is not a.b.c\n", version);
        return 1;
    }
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
        Fail(L"fixed file info", nullptr, L"present");
    } else {
        const DWORD ms = MAKELONG(want[1], want[0]);
        const DWORD ls = MAKELONG(want[3], want[2]);
        if (fixed->dwFileVersionMS != ms || fixed->dwFileVersionLS != ls ||
            fixed->dwProductVersionMS != ms || fixed->dwProductVersionLS != ls) {
            wchar_t got[64];
            std::swprintf(got, 64, L"%u,%u,%u,%u", HIWORD(fixed->dwFileVersionMS),
                          LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                          LOWORD(fixed->dwFileVersionLS));
            Fail(L"fixed file and product version", got, version);
        }
        if (fixed->dwFileType != VFT_DLL) {
            Fail(L"file type", L"not VFT_DLL", L"VFT_DLL");
        }
    }

    // Look the strings up under the language the resource itself declares.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT translationSize = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &translationSize) ||
        translationSize < sizeof(Translation)) {
        Fail(L"Translation", nullptr, L"present");
        return 1;
    }

    struct Expected {
        const wchar_t* name;
        const wchar_t* value; // nullptr: any non-empty text
    };
    const Expected expected[] = {
        {L"ProductName", L"vellic"},         {L"InternalName", L"vellic"},
        {L"OriginalFilename", originalName}, {L"FileVersion", version},
        {L"ProductVersion", version},        {L"FileDescription", nullptr},
        {L"LegalCopyright", nullptr},
    };
    for (const Expected& e : expected) {
        wchar_t key[128];
        std::swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                      translation->codePage, e.name);
        wchar_t* text = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&text), &length) ||
            length == 0) {
            Fail(e.name, nullptr, e.value ? e.value : L"any text");
        } else if (e.value ? std::wcscmp(text, e.value) != 0 : text[0] == 0) {
            Fail(e.name, text, e.value ? e.value : L"any text");
        }
    }

    if (g_failures == 0) {
        std::wprintf(L"ok: %ls carries version %ls as %ls\n", path, version, originalName);
    }
    return g_failures == 0 ? 0 : 1;
}
