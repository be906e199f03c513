// Custom location packs for the renderer: the input is a whole pack, its files cut at
// fuzz::file_separator in the order of `pack_files`. The pack is served as the game finds
// one: a folder "locations/fz/" on disk (inputs of even length) or a zip "locations/fz.zip"
// built from the pieces (odd length), through the folder provider over a scratch folder
// that also holds the program's own location shaders; then loaded as the location loads it
// (fuzz/location_pack_probe.h).

#include "fuzz/location_pack_probe.h"
#include "tests/fixtures/zip_writer.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Writes the pack under "locations/" and returns its location name.
std::string write_pack(const std::vector<std::string> &pieces, bool zipped)
{
    const std::string locations = fuzz::location_data_folder() + "/locations";
    std::filesystem::remove_all(locations);
    std::filesystem::create_directories(locations + "/fz/objects");
    const size_t count = std::min(pieces.size(), std::size(fuzz::pack_files));
    if (zipped) {
        fixtures::zip_writer zip;
        for (size_t i = 0; i < count; ++i)
            zip.add_stored(fuzz::pack_files[i], pieces[i]);
        fuzz::write_file(locations + "/fz.zip", zip.bytes());
        return "fz.zip";
    }
    for (size_t i = 0; i < count; ++i)
        fuzz::write_file(locations + "/fz/" + fuzz::pack_files[i], pieces[i]);
    return "fz";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size, renderer::pack_factor, 2); // the land is built twice
    budget_check.run([&] {
        const std::vector<std::string> pieces = fuzz::split(data, size, fuzz::file_separator);
        const std::string name = write_pack(pieces, size % 2 == 1);
        fuzz::load_location_pack(name, pieces.size() > 5 ? pieces[5].size() : 0);
    });
    return 0;
}
