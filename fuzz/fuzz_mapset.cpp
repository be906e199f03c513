// A location's lighting parameters: the input is the ".bin" and, after fuzz::file_separator,
// the ".txt" beside it, both served from memory. Traps when a load fails, when two loads of
// the same files disagree, or when a value comes from past the end of a short ".bin".

#include "fuzz/fuzz_support.h"
#include "renderer/location_params.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        const std::vector<std::string> files = fuzz::split(data, size, fuzz::file_separator);
        fuzz::memory_provider served;
        served.add("Map/mapset_ms01.bin", files[0]);
        if (files.size() > 1)
            served.add("Map/mapset_ms01.txt", files[1]);
        fuzz::current_provider current(served);

        renderer::location_params first, second;
        if (!first.load("Map/mapset_ms01.bin") || !second.load("Map/mapset_ms01.bin"))
            fuzz::fail("a load with a name failed");
        if (std::memcmp(&first, &second, sizeof first) != 0)
            fuzz::fail("two loads of the same files disagree");

        // The last value sits in the file's last four bytes, the fog density at 916 and the
        // saturation at 752: a shorter file leaves them 0.
        const size_t bin = files[0].size();
        if ((bin < 1360 && first.value_b != 0) || (bin < 920 && first.fog[0] != 0) ||
            (bin < 756 && first.saturation != 0))
            fuzz::fail("a value from past the end of the file");
    });
    return 0;
}
