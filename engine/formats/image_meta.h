#pragma once
// The engine's own key/value block ("zuk_meta") that may start a block or be
// appended to any texture file, found then through its 12-byte trailer.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zuk_formats {

struct meta_chunk {
    // Finds and reads a block at the start or through the trailer, replacing the pairs.
    bool read(const void *block, std::size_t size);

    std::vector<std::pair<std::string, std::string>> pairs;
};

} // namespace zuk_formats
