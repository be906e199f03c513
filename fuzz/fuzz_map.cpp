// The served game's maps: the input's pieces (cut at fuzz::file_separator) are
// "Map/fuzz.fhm" (tile table, heights and "COLH" meshes) and "Map/fuzz_mpt.fhm" (the
// placements). The world loads the location, then heights, placed objects and bullets
// against them are asked for.

#include "fuzz/world_probe.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        const std::vector<std::string> pieces = fuzz::split(data, size, fuzz::file_separator);
        fuzz::memory_provider files;
        files.add("Map/fuzz.fhm", pieces[0]);
        if (pieces.size() > 1)
            files.add("Map/fuzz_mpt.fhm", pieces[1]);
        fuzz::current_provider current(files);
        phys::world w;
        w.set_location("fuzz");
        fuzz::probe_world(w);
    });
    return 0;
}
