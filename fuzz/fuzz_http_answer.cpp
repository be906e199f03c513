// A statistics endpoint's answer as the announcement collects it: arriving in pieces the
// input chooses, bounded in size, then read for its status and body.
//
// Input: bytes 0..3 seed the split points, the rest is the answer.

#include "fuzz/fuzz_support.h"
#include "net/server_stats.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 4)
        return 0;
    uint32_t seed;
    std::memcpy(&seed, data, 4);
    const char *text = reinterpret_cast<const char *>(data + 4);
    const size_t length = size - 4;
    const size_t limit = 4096;

    http_answer answer(limit);
    size_t taken = 0;
    bool fits = true;
    while (taken < length) {
        seed = seed * 214013u + 2531011u;
        size_t piece = std::min<size_t>((seed >> 16) % 4096 + 1, length - taken);
        fits = answer.add(text + taken, piece);
        if (!fits)
            break;
        taken += piece;
    }
    if (fits != (length <= limit))
        fuzz::fail("size limit not kept");
    std::string body;
    if (fits && answer.read_body(body)) {
        if (body.size() > length)
            fuzz::fail("body longer than the answer");
        fuzz::touch(body.data(), body.size());
    } else if (!body.empty()) {
        fuzz::fail("failure with a body");
    }
    return 0;
}
