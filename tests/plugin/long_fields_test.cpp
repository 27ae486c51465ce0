// Reads at 2 GiB and beyond, in both builds. The walk gets that far only
// through a text field that long, here the description of the picture frame.
#include <algorithm>

#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

// Written whole, not sparse: a hole reads as zeros and would end the text.
bool WriteLongDescriptionSong(const std::wstring& name, std::uint64_t descriptionBytes,
                              const ByteString& picture) {
    const ByteString mime = {0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3};
    const std::uint64_t body = mime.size() + descriptionBytes + 1 + picture.size();
    ByteString head = TagHeader(3, 1000);
    Append(head, FrameHeader(3, "APIC", static_cast<std::uint32_t>(body)));
    Append(head, mime);
    unique_hfile file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file ||
        !::WriteFile(file.get(), head.data(), static_cast<DWORD>(head.size()), &written, nullptr))
        return false;
    const ByteString text(8 * 1024 * 1024, 'd');
    for (std::uint64_t left = descriptionBytes; left > 0;) {
        const auto chunk = static_cast<DWORD>(std::min<std::uint64_t>(left, text.size()));
        if (!::WriteFile(file.get(), text.data(), chunk, &written, nullptr) || written != chunk)
            return false;
        left -= chunk;
    }
    ByteString tail = {0};
    Append(tail, picture);
    return ::WriteFile(file.get(), tail.data(), static_cast<DWORD>(tail.size()), &written,
                       nullptr) &&
           written == tail.size();
}

TEST(LongFields, APictureBehindADescriptionOfMoreThan2GiBIsListedAndFetched) {
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    const ScratchFolder dir;
    const std::wstring name = dir / L"long.mp3";
    const ByteString picture = PictureBytes(5000, 8);
    ASSERT_TRUE(WriteLongDescriptionSong(name, (std::uint64_t{1} << 31) + 4096, picture));

    ExpectListsAndDelivers(ArchiveCalls(plugin, Form::Wide), name, picture);
    EXPECT_TRUE(Remove(name));
}

} // namespace
} // namespace host
