/*
 * Converts between UTF-8 and wide strings one code point at a time. Decoding asks decode_one for
 * the sequence at the current byte and moves on by its length, or by one byte when it is
 * malformed. Encoding replaces unencodable values first, then picks one to four bytes by the size
 * of the code.
 */
#include "containers/text_convert.h"

#include <cstdint>

static_assert(sizeof(wchar_t) == 4, "wide strings hold one code point per element");

namespace {

constexpr char32_t replacement = 0xfffd;

// Length of the well-formed sequence at `i` (0 when the byte there does not start one),
// with its code point in `code`.
size_t decode_one(const std::string &text, size_t i, char32_t &code)
{
    // char may be signed; without the cast, bytes from 0x80 up could turn negative and fail the
    // range and mask tests.
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    size_t length;
    char32_t minimum;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code = lead & 0x1f;
        minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code = lead & 0x0f;
        minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xbf) or 0xf8 and above cannot lead a sequence.
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t next = byte(i + k);
        if ((next & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20ac.
        code = (code << 6) | (next & 0x3f);
    }
    // `minimum` rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

} // namespace

std::wstring utf8_to_wstring(const std::string &text)
{
    std::wstring result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t code = 0;
        const size_t length = decode_one(text, i, code);
        if (length == 0) {
            result.push_back(static_cast<wchar_t>(replacement));
            // Only one byte is passed, so the next is tried as a lead: E2 82 41 gives two U+FFFD
            // and then "A", which is not swallowed.
            ++i;
        } else {
            result.push_back(static_cast<wchar_t>(code));
            i += length;
        }
    }
    return result;
}

std::string wstring_to_utf8(const std::wstring &text)
{
    std::string result;
    result.reserve(text.size());
    for (const wchar_t unit : text) {
        char32_t code = static_cast<char32_t>(unit);
        // Must come before the length is chosen; the replacement then takes the three-byte branch
        // as EF BF BD.
        if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            code = replacement;
        if (code < 0x80) {
            result.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            result.push_back(static_cast<char>(0xc0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3f)));
        } else if (code < 0x10000) {
            result.push_back(static_cast<char>(0xe0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3f)));
        } else {
            // The check above keeps code >> 18 at 4 or less, so the lead stays within F0 to F4.
            // U+1F600 becomes F0 9F 98 80.
            result.push_back(static_cast<char>(0xf0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3f)));
        }
    }
    return result;
}
