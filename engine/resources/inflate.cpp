#include "engine/resources/inflate.h"

#include "engine/memory/load_budget.h"

#include <libdeflate.h>

#include <memory>

namespace zuk_resources {

namespace {

struct decompressor_free {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// libdeflate allocates through the loads' meter, like everything a load does.
const bool allocator_set = [] {
    libdeflate_set_memory_allocator(zuk_memory::metered_malloc, zuk_memory::metered_free);
    return true;
}();

// One decompressor per thread: archive chunks decode on the worker pool at once. It belongs
// to the thread, not to the load that happens to decode first.
libdeflate_decompressor *thread_decompressor()
{
    (void)allocator_set;
    thread_local std::unique_ptr<libdeflate_decompressor, decompressor_free> d([] {
        zuk_memory::unmetered thread_memory;
        return libdeflate_alloc_decompressor();
    }());
    return d.get();
}

} // namespace

bool inflate_whole(const void *packed, size_t packed_size, void *out, size_t unpacked_size,
                   size_t *consumed)
{
    libdeflate_decompressor *d = thread_decompressor();
    if (!d || (!packed && packed_size) || (!out && unpacked_size))
        return false;
    size_t in_used = 0;
    size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(d, packed, packed_size, out, unpacked_size, &in_used, &produced);
    if (result != LIBDEFLATE_SUCCESS || produced != unpacked_size)
        return false;
    if (consumed)
        *consumed = in_used;
    return true;
}

} // namespace zuk_resources
