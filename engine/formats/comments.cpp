#include "engine/formats/comments.h"

#include <algorithm>
#include <cstddef>

namespace zuk_formats {

namespace {

// Removes every span that starts at `open` and ends where `end_of` (given the position after
// `open`) says, in one pass that moves what stays forward: a text of many comments costs its
// length, not its length for every comment. Spans are found in the text as it was, so a cut
// never joins the bytes around it into a new marker.
template <class End> void cut_spans(std::string &text, const char *open, End end_of)
{
    const auto at = [&text](size_t pos) { return text.begin() + static_cast<std::ptrdiff_t>(pos); };
    size_t out = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = text.find(open, pos);
        const size_t kept_end = start == std::string::npos ? text.size() : start;
        std::copy(at(pos), at(kept_end), at(out));
        out += kept_end - pos;
        if (start == std::string::npos)
            break;
        pos = std::min(end_of(start + 2), text.size());
    }
    text.resize(out);
}

} // namespace

void remove_comments(std::string &text)
{
    // A line comment stops before its line break, which stays.
    cut_spans(text, "//", [&](size_t from) { return text.find_first_of("\n\r", from); });
    // No "//" is left, so no cut below can join a "/" to the "*" after it.
    cut_spans(text, "/*", [&](size_t from) {
        const size_t close = text.find("*/", from);
        return close == std::string::npos ? close : close + 2;
    });
}

} // namespace zuk_formats
