#pragma once
// Raw-deflate decoding of a whole block into a buffer of known size, the case of a zip
// entry read whole and of an archive chunk. Streamed data stays with zlib.

#include <cstddef>

namespace zuk_resources {

// Inflates `packed` into exactly `unpacked_size` bytes at `out`. Succeeds only when the
// stream ends and produces exactly that many bytes; `consumed`, when given, receives the
// packed bytes the stream used.
bool inflate_whole(const void *packed, size_t packed_size, void *out, size_t unpacked_size,
                   size_t *consumed = nullptr);

} // namespace zuk_resources
