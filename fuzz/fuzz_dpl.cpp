// DPL archives: every entry decoded directly (on the calling thread into a buffer of its
// output size, and into one too small), then every entry and every chunk of the FHM
// containers inside them served through the provider, with an index naming them all, and
// read the way the loaders read; the provider once with the key table and once without.

#include "containers/dpl_file.h"
#include "containers/dpl_keys.h"
#include "containers/dpl_resources_provider.h"
#include "containers/fhm_file.h"
#include "fuzz/fuzz_support.h"
#include "tests/fixtures/dpl_writer.h"
#include "tests/support/memory_provider.h"

#include <string>
#include <vector>

namespace {

struct entry_seen {
    uint64_t size = 0;  // output size
    size_t chunks = 0;  // of the FHM container it decodes to, 0 for anything else
};

// What every entry decodes to; nothing when the archive does not open.
std::vector<entry_seen> read_directly(fuzz::read_budget &budget)
{
    dpl_file archive;
    std::vector<entry_seen> chunks;
    if (!archive.open("target/DATA.PAC"))
        return chunks;
    const size_t count = archive.get_entries().size();
    chunks.resize(count);
    for (size_t i = 0; i < count && !budget.spent(); ++i) {
        const int index = static_cast<int>(i);
        const uint64_t size = archive.get_output_size(index);
        chunks[i].size = size;
        if (size == 0 || !budget.take(size))
            continue;
        std::string out(static_cast<size_t>(size), '\0');
        if (archive.read_file(index, out.data(), out.size(), false)) {
            fhm_file container;
            if (container.open(test_support::make_memory_resource(out)))
                chunks[i].chunks = container.chunks.size();
        }
        // Must stay inside what it is given: ASan sees a write past this copy.
        std::vector<uint8_t> small(static_cast<size_t>(size / 2));
        archive.read_file(index, small.data(), small.size(), false);
    }
    archive.get_output_size(static_cast<int>(count));
    archive.get_output_size(-1);
    return chunks;
}

std::string index_of(const std::vector<entry_seen> &chunks)
{
    std::string xml = "<dpl><entry name='none' idx='-1'/>";
    for (size_t i = 0; i <= chunks.size(); ++i) {
        const std::string idx = std::to_string(i);
        xml += "<entry name='e" + idx + "' idx='" + idx + "'/>";
        const size_t subs = i < chunks.size() ? chunks[i].chunks : 0;
        for (size_t sub = 0; sub <= subs; ++sub)
            xml += "<entry name='c" + idx + "_" + std::to_string(sub) + "' idx='" + idx + "' sub='" +
                   std::to_string(sub) + "'/>";
    }
    return xml + "</dpl>";
}

void read_through_provider(const std::vector<entry_seen> &chunks, fuzz::read_budget &budget)
{
    dpl_resources_provider dpl;
    if (!dpl.open())
        return;
    for (const dpl_resources_provider::record &r : dpl.get_index()) {
        // A chunk is read by decoding its whole entry.
        if (r.sub >= 0 && r.idx >= 0 && static_cast<size_t>(r.idx) < chunks.size())
            budget.take(chunks[static_cast<size_t>(r.idx)].size);
        fuzz::read_resource([&] { return dpl.access(r.name.c_str()); }, budget);
        if (budget.spent())
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // The generated table the seed corpus is scrambled with (the real one is never copied).
    static const std::string keys = fixtures::make_dpl_key_table();
    dpl_keys::set(reinterpret_cast<const uint8_t *>(keys.data()));

    fuzz::memory_provider files;
    files.add("target/DATA.PAC", fuzz::bytes_of(data, size));
    fuzz::current_provider current(files);

    fuzz::read_budget budget(size);
    const std::vector<entry_seen> chunks = read_directly(budget);
    files.add("DATA.PAC.xml", index_of(chunks));
    read_through_provider(chunks, budget);

    // A user without the key table still opens what needs none (raw archives).
    dpl_keys::set(nullptr);
    read_through_provider(chunks, budget);
    return 0;
}
