// FHM containers in either form: the chunk list and folder tree, then every chunk read.

#include "containers/fhm_file.h"
#include "fuzz/fuzz_support.h"

#include <vector>

namespace {

size_t count_folders(const fhm_file::folder &f, size_t chunks)
{
    size_t n = 1;
    for (int index : f.chunks) {
        if (index < 0 || static_cast<size_t>(index) >= chunks)
            __builtin_trap(); // the tree must only name chunks that exist
    }
    for (const fhm_file::folder &sub : f.folders)
        n += count_folders(sub, chunks);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fhm_file fhm;
    if (!fhm.open(fuzz::make_resource(data, size)))
        return 0;
    count_folders(fhm.root, fhm.chunks.size());
    const int count = static_cast<int>(fhm.chunks.size());
    std::vector<uint8_t> bytes;
    for (int i = -1; i <= count && i < 256; ++i) {
        const uint32_t chunk_size = fhm.get_chunk_size(i);
        if (chunk_size > fuzz::max_output)
            continue;
        bytes.resize(chunk_size ? chunk_size : 1);
        fhm.read_chunk_data(i, bytes.data());
    }
    return 0;
}
