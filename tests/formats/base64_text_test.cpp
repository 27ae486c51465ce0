// Base64 decoded whole quads at a time, the wide path and the narrow one,
// against RFC 4648 read a character at a time: every byte value at every
// place of a group, the decode in place and into a block its own length,
// and the padding a text may end with.
#include "formats/base64_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/formats/container_builder.h"

namespace {

using Text = std::vector<std::uint8_t>;

// RFC 4648 section 4, a character at a time: the decoded bytes, or none
// where a character is not of the alphabet or padding is not as it may be.
std::optional<Text> CharacterAtATime(const Text& text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    Text out;
    std::uint32_t bits = 0;
    std::size_t pads = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        // Only the last two characters may be '='.
        if (c == '=' && i + 2 >= text.size()) {
            ++pads;
            bits <<= 6;
        } else if (kBase64[c] < 0 || pads != 0) {
            return std::nullopt;
        } else {
            bits = (bits << 6) | static_cast<std::uint32_t>(kBase64[c]);
        }
        if (i % 4 == 3) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
        }
    }
    // "x===" holds no whole byte; "xx=x" was refused above.
    if (pads > 2)
        return std::nullopt;
    out.resize(out.size() - pads);
    return out;
}

Text Encoded(std::size_t bytes, std::uint8_t seed) {
    const std::string text = Base64(PictureBytes(bytes, seed));
    return Text(text.begin(), text.end());
}

TEST(Base64Text, EveryByteAtEveryPlaceOfAGroup) {
    // 17 quads: four groups of the wide path and a quad behind them.
    const Text plain = Encoded(51, 3);
    for (std::size_t at = 0; at < plain.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            Text text = plain;
            text[at] = static_cast<std::uint8_t>(value);
            const auto expected = CharacterAtATime(text);
            SCOPED_TRACE(testing::Message() << "byte " << value << " at " << at);
            Text inPlace = text;
            ASSERT_EQ(DecodeBase64InPlace(inPlace),
                      expected ? std::optional(expected->size()) : std::nullopt);
            if (expected) {
                ASSERT_EQ(Text(inPlace.begin(), inPlace.begin() + expected->size()), *expected);
            }
            // Into a block of exactly the whole quads' bytes: the wide path
            // writes nothing past it.
            Text into(text.size() / 4 * 3 + 8, 0xEE);
            const std::size_t quads =
                DecodeWholeQuads(text, std::span(into).first(text.size() / 4 * 3));
            ASSERT_EQ(quads, std::min(at / 4, text.size() / 4) +
                                 (kBase64[static_cast<std::uint8_t>(value)] >= 0 ? 1 : 0) *
                                     (text.size() / 4 - at / 4));
            for (std::size_t i = text.size() / 4 * 3; i < into.size(); ++i)
                ASSERT_EQ(into[i], 0xEE);
        }
    }
}

TEST(Base64Text, TheAlphabetCheckSeesEveryByte) {
    // Two groups of the wide check and a tail behind them.
    const Text plain = Encoded(54, 6);
    ASSERT_EQ(plain.size(), 72u);
    ASSERT_TRUE(AllAlphabet(plain));
    for (std::size_t at = 0; at < plain.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            Text text = plain;
            text[at] = static_cast<std::uint8_t>(value);
            ASSERT_EQ(AllAlphabet(text), kBase64[static_cast<std::uint8_t>(value)] >= 0)
                << "byte " << value << " at " << at;
        }
    }
}

TEST(Base64Text, PaddingEndsTheText) {
    struct Case {
        const char* text;
        std::optional<std::size_t> decoded;
    } cases[] = {
        {"QUJD", 3},
        {"QUI=", 2},
        {"QQ==", 1},
        {"Q===", std::nullopt},
        {"====", std::nullopt},
        {"QQ=B", std::nullopt},
        {"QUI=QUJD", std::nullopt},
        {"QUJ", std::nullopt},
        {"", std::nullopt},
        {"QUJDQUJDQUJDQUJDQUI=", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Text text(c.text, c.text + std::char_traits<char>::length(c.text));
        EXPECT_EQ(DecodeBase64InPlace(text), c.decoded);
        EXPECT_EQ(CharacterAtATime(Text(c.text, c.text + std::char_traits<char>::length(c.text)))
                      .has_value(),
                  c.decoded.has_value());
    }
}

TEST(Base64Text, LongTextsDecodeAsEncoded) {
    for (const std::size_t bytes : {0u, 1u, 2u, 47u, 48u, 49u, 4096u, 100001u}) {
        SCOPED_TRACE(bytes);
        const Data plain = PictureBytes(bytes, 5);
        const std::string encoded = Base64(plain);
        Text text(encoded.begin(), encoded.end());
        const auto decoded = DecodeBase64InPlace(text);
        if (bytes == 0) {
            EXPECT_FALSE(decoded);
            continue;
        }
        ASSERT_EQ(decoded, plain.size());
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), text.begin()));
    }
}

} // namespace
