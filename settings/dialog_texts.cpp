#include "settings/dialog_texts.h"

#include <cstddef>
#include <utility>

#include "settings/dialog_ids.h"
#include "settings/module_image.h"
#include "settings/settings_paths.h"

namespace {

// RT_STRING, which winuser.h spells in the build's narrow form.
const wchar_t* const kStringType = MAKEINTRESOURCEW(6);

} // namespace

LANGID DialogLanguage() {
    if (PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE)
        return MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);
    return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

// Blocks of 16 counted strings, block n holding the ids from 16 (n - 1).
std::wstring_view LoadText(unsigned id, LANGID language) {
    const HRSRC found =
        ::FindResourceExW(ThisModule(), kStringType, MAKEINTRESOURCEW(id / 16 + 1), language);
    const HGLOBAL loaded = found ? ::LoadResource(ThisModule(), found) : nullptr;
    const auto* at = loaded ? static_cast<const wchar_t*>(::LockResource(loaded)) : nullptr;
    if (!at)
        return {};
    const auto* end = at + ::SizeofResource(ThisModule(), found) / sizeof(wchar_t);
    for (unsigned index = 0; at < end; ++index) {
        const std::size_t units = *at++;
        if (units > static_cast<std::size_t>(end - at))
            return {};
        if (index == id % 16)
            return {at, units};
        at += units;
    }
    return {};
}

FileInUseTexts DescribeFileInUse(LANGID language) {
    SettingsFileInUse inUse;
    if (!FindSettingsFile(inUse))
        return {};
    FileInUseTexts texts;
    texts.path = std::move(inUse.path);
    if (!inUse.exists)
        texts.state = JoinText({LoadText(IDS_FILE_ABSENT, language)});
    return texts;
}

MessageTexts DescribeSave(unsigned text, LANGID language, const LocalText& path) {
    MessageTexts texts;
    texts.text = JoinText({LoadText(text, language), L"\n\n", path.view()});
    texts.caption = JoinText({LoadText(IDS_CAPTION, language)});
    return texts;
}
