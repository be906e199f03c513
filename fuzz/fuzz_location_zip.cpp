// A custom location pack given as a zip: the input is the archive itself, written as
// "locations/fz.zip" and read the way the game reads a pack (its entries stored or deflated,
// each handed to the pack's load with its packed bytes), then loaded as the location loads it
// (fuzz/location_pack_probe.h). The pack's load may hold its factor times the archive.

#include "fuzz/location_pack_probe.h"

#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size, renderer::pack_factor, 2); // the land is built twice
    budget_check.run([&] {
        const std::string locations = fuzz::location_data_folder() + "/locations";
        std::filesystem::remove_all(locations);
        std::filesystem::create_directories(locations);
        fuzz::write_file(locations + "/fz.zip", fuzz::bytes_of(data, size));
        // The instances are bounded by what objects.xml inflates to; no entry inflates past 1032
        // times the archive.
        fuzz::load_location_pack("fz.zip", uint64_t(size) * 1032);
    });
    return 0;
}
