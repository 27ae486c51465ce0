// The version resource of the built plug-in, read back as Windows' Explorer
// reads it, against the project's version, which the build passes in as
// VELLIC_VERSION.
#include <windows.h>

#include <strsafe.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/host/ansi_text.h"
#include "tests/support/test_host.h"

namespace {

// Splits "a.b.c" into the four 16-bit parts of a fixed version; missing parts are 0.
bool ParseVersion(const wchar_t* text, WORD parts[4]) {
    // Cleared first, so "1.2.3" ends as {1, 2, 3, 0}. After a false return the parts read so far
    // stay filled, so callers use them only on true.
    for (int i = 0; i < 4; ++i)
        parts[i] = 0;
    int index = 0;
    unsigned long value = 0;
    bool digit = false;
    // The loop has no end condition because the terminating zero is handled like a dot, which
    // stores the last part before returning.
    for (const wchar_t* c = text;; ++c) {
        if (*c >= L'0' && *c <= L'9') {
            value = value * 10 + static_cast<unsigned long>(*c - L'0');
            digit = true;
            // Checked after each digit, so value never exceeds 655359 and cannot overflow; "65536"
            // fails on its fifth digit.
            if (value > 0xFFFF)
                return false;
        } else if ((*c == L'.' || *c == 0) && digit && index < 4) {
            // Reached only with at least one digit since the last dot, so "", "1." and "1..2"
            // fail, as does a fifth part, when index is already 4.
            parts[index++] = static_cast<WORD>(value);
            value = 0;
            digit = false;
            if (*c == 0)
                return true;
        } else {
            // Any other character ends here, so a suffix as in "1.2.3-rc1" is refused.
            return false;
        }
    }
}

// The empty wide literal in front makes the joined literal wide; this works only while
// VELLIC_VERSION is itself a string literal.
const wchar_t* const kVersion = L"" VELLIC_VERSION;

// Loads the version resource afresh for each test. A failed assertion in SetUp keeps the test body
// from running on an empty buffer.
class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = PluginPath();
        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource in " << VELLIC_PLUGIN_FILE << " (error "
                            << ::GetLastError() << ")";
        data_.resize(size);
        ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, data_.data()))
            << "error " << ::GetLastError();
    }

    // VerQueryValueW hands out pointers into this buffer, so it must not be resized while a test
    // holds one.
    std::vector<BYTE> data_;
};

TEST_F(VersionResource, FixedInfoCarriesTheProjectVersionOfADll) {
    WORD want[4];
    ASSERT_TRUE(ParseVersion(kVersion, want)) << "the build's version is not a.b.c";
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // The order matters: the signature is read only once the query has succeeded and the size
    // covers the whole structure.
    ASSERT_TRUE(
        ::VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) &&
        fixedSize >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == 0xFEEF04BD)
        << "no fixed file info";

    // MAKELONG takes the low word first, hence the swapped indices: 1.2.3 gives ms 0x00010002 and
    // ls 0x00030000.
    const DWORD ms = MAKELONG(want[1], want[0]);
    const DWORD ls = MAKELONG(want[3], want[2]);
    const auto parts = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "," + std::to_string(LOWORD(high)) + "," +
               std::to_string(HIWORD(low)) + "," + std::to_string(LOWORD(low));
    };
    EXPECT_TRUE(fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS == ls)
        << "file version " << parts(fixed->dwFileVersionMS, fixed->dwFileVersionLS) << ", want "
        << VELLIC_VERSION;
    EXPECT_TRUE(fixed->dwProductVersionMS == ms && fixed->dwProductVersionLS == ls)
        << "product version " << parts(fixed->dwProductVersionMS, fixed->dwProductVersionLS)
        << ", want " << VELLIC_VERSION;
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, StringsNameTheProductTheFileAndTheVersion) {
    // Looked up under the language the resource itself declares.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    // The value is an array of such pairs; only the first is used, and the size check makes sure
    // there is one.
    Translation* translation = nullptr;
    UINT translationSize = 0;
    ASSERT_TRUE(::VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &translationSize) &&
                translationSize >= sizeof(Translation))
        << "no Translation";

    // The expected file name follows the pointer width this test is built with.
    const wchar_t* const originalName = sizeof(void*) == 8 ? L"vellic.sph" : L"vellic.spi";
    struct Expected {
        const wchar_t* name;
        const wchar_t* value; // nullptr: any non-empty text
    };
    const Expected expected[] = {
        {L"ProductName", L"vellic"},         {L"InternalName", L"vellic"},
        {L"OriginalFilename", originalName}, {L"FileVersion", kVersion},
        {L"ProductVersion", kVersion},       {L"FileDescription", nullptr},
        {L"LegalCopyright", nullptr},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(ToAnsi(e.name));
        wchar_t key[128];
        // Both numbers are padded to four hex digits: language 0x0409 and code page 0x04B0 give
        // \StringFileInfo\040904b0\ProductName. A key too long for the buffer would not return
        // S_OK.
        ASSERT_EQ(::StringCchPrintfW(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls",
                                     translation->language, translation->codePage, e.name),
                  S_OK);
        wchar_t* text = nullptr;
        UINT length = 0;
        ASSERT_TRUE(::VerQueryValueW(data_.data(), key, reinterpret_cast<void**>(&text), &length) &&
                    length != 0)
            << "missing";
        // Wrapped in wstring so that the characters are compared and not the two pointers.
        if (e.value)
            EXPECT_EQ(std::wstring(text), std::wstring(e.value));
        else
            EXPECT_NE(text[0], L'\0') << "empty";
    }
}

} // namespace
