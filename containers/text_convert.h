#pragma once
// UTF-8 <-> wide text. wchar_t is 32 bits here, so a wide string holds one code point per
// element (never UTF-16 surrogate pairs). Invalid input becomes U+FFFD; nothing throws.

#include <string>

// Decodes UTF-8: each well-formed sequence gives its code point; every byte that does not
// start or continue a well-formed sequence (overlong forms, surrogates, values past
// U+10FFFF, cut-off sequences) gives one U+FFFD.
std::wstring utf8_to_wstring(const std::string &text);

// Encodes wide text as UTF-8; surrogates and values past U+10FFFF are written as U+FFFD.
std::string wstring_to_utf8(const std::wstring &text);
