// Base64 text as Ogg comments carry pictures in it (RFC 4648 section 4, the
// standard alphabet with '=' padding): its alphabet, a check of it, and its
// decode, whole quads at a time. Portable: no Windows header, no state, no
// exceptions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "bytes/byte_view.h"

// Each byte's value in the alphabet; -1 for every other byte.
inline constexpr std::array<std::int8_t, 256> kBase64 = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

// Whether every byte is of the alphabet ('=' is not).
bool AllAlphabet(Bytes chars);

// Decodes whole quads of `chars` into `into`, as many as both hold, up to
// the first that holds a byte outside the alphabet (padding among them):
// how many. `into` may start where `chars` does, since each quad's three
// bytes are written behind its four characters.
std::size_t DecodeWholeQuads(Bytes chars, std::span<std::uint8_t> into);

// One quad of four characters into `bytes`: 3 of them, or, for the text's
// `last` quad, 2 or 1 where it ends with one or two '=' padding it; none when
// a character is not of the alphabet or the padding is not so.
std::optional<std::size_t> DecodeQuad(const std::uint8_t* chars, std::uint8_t* bytes, bool last);

// Decodes `text` in place: the decoded length, or none when it is not
// base64: a length that is not whole quads, a byte outside the alphabet, or
// padding other than one or two '=' that end the text.
std::optional<std::size_t> DecodeBase64InPlace(std::span<std::uint8_t> text);
