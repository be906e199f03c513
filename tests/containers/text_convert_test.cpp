/*
 * Checks the conversion between UTF-8 and wide strings in both directions, first by a table of
 * inputs and then by a round trip. The expected values need a wchar_t that can hold 0x10ffff, as
 * the 32-bit one on Linux can.
 */
#include "containers/text_convert.h"

#include <gtest/gtest.h>

TEST(text_convert, utf8_to_wide_gives_one_code_point_per_element)
{
    // Strings with a zero byte are built with an explicit length, as a bare literal would stop
    // there. "\xe2" "a" is split because the escape would otherwise take the a as another hex
    // digit.
    const struct {
        const char *name;
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"ascii", "Kestrune", L"Kestrune"},
        {"two bytes", "\xc3\xa9t\xc3\xa9", L"\u00e9t\u00e9"},
        {"three bytes", "\xe2\x82\xac", L"\u20ac"},
        {"four bytes: one element, no surrogate pair", "\xf0\x9f\x98\x80", std::wstring(1, wchar_t(0x1f600))},
        {"highest code point", "\xf4\x8f\xbf\xbf", std::wstring(1, wchar_t(0x10ffff))},
        {"embedded zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"stray continuation byte", "a\x80z", L"a\ufffdz"},
        {"invalid byte", "\xff", L"\ufffd"},
        {"cut-off sequence at the end", "x\xe2\x82", L"x\ufffd\ufffd"},
        {"cut-off sequence before ascii", "\xe2" "a", L"\ufffd" "a"},
        {"overlong form", "\xc0\xaf", L"\ufffd\ufffd"},
        {"surrogate", "\xed\xa0\x80", L"\ufffd\ufffd\ufffd"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd"},
        {"empty", "", L""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_to_wstring(c.utf8), c.wide);
    }
}

TEST(text_convert, wide_to_utf8_round_trips_and_replaces_invalid_units)
{
    const std::string text = "Sky \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 end";
    EXPECT_EQ(wstring_to_utf8(utf8_to_wstring(text)), text);
    // EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(wstring_to_utf8(std::wstring(1, wchar_t(0xd800))), "\xef\xbf\xbd");
    EXPECT_EQ(wstring_to_utf8(std::wstring(1, wchar_t(0x110000))), "\xef\xbf\xbd");
}
