// FHM containers in either form: the chunk list and folder tree, then every chunk read the
// way the loaders read it (a buffer of the chunk's size, then the chunk into it).

#include "containers/fhm_file.h"
#include "engine/memory/tmp_buffer.h"
#include "fuzz/fuzz_support.h"

namespace {

void check_folder(const fhm_file::folder &f, size_t chunks)
{
    for (int index : f.chunks)
        if (index < 0 || static_cast<size_t>(index) >= chunks)
            fuzz::fail("the folder tree names a chunk that does not exist");
    for (const fhm_file::folder &sub : f.folders)
        check_folder(sub, chunks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // Inside a load, as the model and map loaders open their packs.
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        fhm_file fhm;
        if (!fhm.open(fuzz::make_resource(data, size)))
            return;
        check_folder(fhm.root, fhm.chunks.size());
        const int count = static_cast<int>(fhm.chunks.size());
        fuzz::read_budget budget(size);
        for (int i = 0; i < count && !budget.spent(); ++i) {
            budget.take(fhm.get_chunk_size(i));
            zuk_memory::tmp_buffer_ref bytes;
            if (fhm.read_chunk(i, bytes) && !bytes.empty())
                fuzz::touch(bytes.get_data(), bytes.get_size());
        }
        uint8_t byte;
        if (fhm.get_chunk_size(count) != 0 || fhm.get_chunk_size(-1) != 0 || fhm.read_chunk_data(count, &byte) ||
            fhm.read_chunk_data(-1, &byte))
            fuzz::fail("a chunk past the list has bytes");
    });
    return 0;
}
