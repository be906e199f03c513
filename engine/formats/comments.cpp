#include "engine/formats/comments.h"

namespace zuk_formats {

void remove_comments(std::string &text)
{
    size_t pos = 0;
    while ((pos = text.find("//", pos)) != std::string::npos) {
        const size_t eol = text.find_first_of("\n\r", pos + 2);
        text.erase(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    }
    // No "//" is left, so no cut below can join a "/" to the "*" after it.
    pos = 0;
    while ((pos = text.find("/*", pos)) != std::string::npos) {
        const size_t close = text.find("*/", pos + 2);
        text.erase(pos, close == std::string::npos ? std::string::npos : close + 2 - pos);
    }
}

} // namespace zuk_formats
