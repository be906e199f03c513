// Custom location packs: the input is a pack folder when it holds fuzz::file_separator (its
// pieces are "info.xml", "height_offsets.bin" and "heights.bin"), else a zip pack. The world
// loads the location, then its heights are asked for.

#include "fuzz/world_probe.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        // The pack is kept open by name: another name each run makes it read this input.
        static bool other = false;
        other = !other;
        const std::vector<std::string> pieces = fuzz::split(data, size, fuzz::file_separator);
        fuzz::memory_provider files;
        std::string name = other ? "fuzz_b" : "fuzz_a";
        if (pieces.size() == 1) {
            name += ".zip";
            files.add("locations/" + name, pieces[0]);
        } else {
            const char *const file_names[] = {"info.xml", "height_offsets.bin", "heights.bin"};
            for (size_t i = 0; i < pieces.size() && i < 3; ++i)
                files.add("locations/" + name + "/" + file_names[i], pieces[i]);
        }
        fuzz::current_provider current(files);
        phys::world w;
        w.set_location(name);
        fuzz::probe_world(w);
    });
    return 0;
}
