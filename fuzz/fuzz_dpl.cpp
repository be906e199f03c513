// DPL archives: the archive read directly (every entry decoded into a buffer of its output
// size and into one too small), then served through the provider with a fixed name index
// that asks for whole entries and for chunks of the FHM containers inside them.

#include "containers/dpl_file.h"
#include "containers/dpl_keys.h"
#include "containers/dpl_resources_provider.h"
#include "fuzz/fuzz_support.h"
#include "tests/fixtures/dpl_writer.h"

#include <string>
#include <vector>

namespace {

const char *const index_xml = "<dpl>"
                              "<entry name='e0' idx='0'/><entry name='e1' idx='1'/>"
                              "<entry name='e2' idx='2'/><entry name='e3' idx='3'/>"
                              "<path name='sub/'/>"
                              "<entry name='c0' idx='0' sub='0'/><entry name='c1' idx='1' sub='1'/>"
                              "<entry name='c2' idx='2' sub='2'/><entry name='big' idx='9999'/>"
                              "</dpl>";

void read_directly()
{
    dpl_file archive;
    if (!archive.open("target/DATA.PAC"))
        return;
    const int count = static_cast<int>(archive.get_entries().size());
    std::vector<uint8_t> out;
    for (int i = 0; i < count && i < 16; ++i) {
        const uint64_t size = archive.get_output_size(i);
        if (size == 0 || size > fuzz::max_output)
            continue;
        out.assign(static_cast<size_t>(size), 0);
        archive.read_file(i, out.data(), out.size());
        out.assign(static_cast<size_t>(size / 2) + 1, 0);
        archive.read_file(i, out.data(), out.size() - 1); // must stay inside what it is given
    }
    archive.get_output_size(count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // The generated table the seed corpus is scrambled with (the real one is never copied).
    static const std::string keys = fixtures::make_dpl_key_table();
    dpl_keys::set(reinterpret_cast<const uint8_t *>(keys.data()));

    fuzz::memory_provider files;
    files.add("target/DATA.PAC", std::string(reinterpret_cast<const char *>(data), size));
    files.add("DATA.PAC.xml", index_xml);
    zuk_resources::set_resources_provider(&files);

    read_directly();
    {
        dpl_resources_provider dpl;
        if (dpl.open()) {
            for (const char *name : {"e0", "e1", "e2", "e3", "sub/c0", "sub/c1", "sub/c2", "sub/big"})
                fuzz::drain(dpl.access(name));
        }
    }
    zuk_resources::set_resources_provider(nullptr);
    return 0;
}
