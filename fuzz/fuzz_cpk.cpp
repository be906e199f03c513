// CPK archives: the header and id directory, then every member read as a resource the way
// the loaders read it, and the direct whole and partial reads.

#include "containers/cpk_file.h"
#include "fuzz/fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // As the sound banks and the music read an archive: inside a load of its bytes.
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        cpk_file cpk;
        if (!cpk.open_data(fuzz::make_resource(data, size)))
            return;
        const int count = static_cast<int>(cpk.entries.size());
        for (int i = 1; i < count; ++i)
            if (static_cast<int32_t>(cpk.entries[i - 1].id) > static_cast<int32_t>(cpk.entries[i].id))
                fuzz::fail("entries out of id order");

        fuzz::read_budget budget(size);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < count && !budget.spent(); ++i) {
            fuzz::read_resource([&] { return zuk_resources::access<cpk_file>::open(cpk, i); }, budget);
            const uint32_t member = cpk.entries[i].size;
            if (member > size || !budget.take(member))
                continue; // a member larger than the archive cannot be read whole
            bytes.resize(member + 1);
            cpk.read_file(i, bytes.data());
            cpk.read_file_chunk(i, bytes.data(), member / 2, member - member / 2);
        }
        for (int index : {count, -1}) {
            zuk_resources::resource_data *none = zuk_resources::access<cpk_file>::open(cpk, index);
            uint8_t byte;
            if (none->get_size() != 0 || none->read_chunk(&byte, 1, 0))
                fuzz::fail("an entry past the list has bytes");
            none->release();
        }
    });
    return 0;
}
