#pragma once
// C-style comments in the engine's text formats (descriptions and shader sources).

#include <string>

namespace zuk_formats {

// Removes every "//" up to its line break (kept), then every "/* */" block; an unclosed
// block takes the rest of the text. Quotes protect nothing.
void remove_comments(std::string &text);

} // namespace zuk_formats
