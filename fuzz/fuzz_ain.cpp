// The aircraft catalogue as it is built: the input's pieces, cut at file separators, are the
// main aircraft information file, the second one, datapack.bin, aircrafts.xml, the camera
// file and a decal mod zip; the files the input does not reach are a small camera file,
// datapack and aircrafts.xml naming the aircraft with fix-ups. Then every query of the
// catalogue.

#include "engine/resources/app_path.h"
#include "fuzz/catalogue_probe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The catalogue's files in the order of the input's pieces; a piece that is there replaces
// the small served file of that name. The last is a decal mod, listed in "decals/" beside
// the program and served from memory.
const char *const catalogue_files[] = {"target/Information/AircraftInformation.AIN",
                                       "target/Information/AircraftInformationC05.AIN",
                                       "datapack.bin",
                                       "aircrafts.xml",
                                       "Camera/AdjustedCameraOffset.txt",
                                       nullptr};

// The decal mod's resource name; an empty file of that name lies in the program's "decals/"
// folder for the run's lifetime, so that the listing finds it.
const std::string &decal_mod()
{
    static const std::string name = [] {
        const std::string resource = "decals/fuzz_" + std::to_string(getpid()) + ".zip";
        static const std::string folder = std::string(zuk_system::get_app_path()) + "decals";
        static const std::string disk = std::string(zuk_system::get_app_path()) + resource;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        fuzz::write_file(disk, "");
        std::atexit([] {
            std::error_code ignored_too;
            std::filesystem::remove(disk, ignored_too);
            std::filesystem::remove(folder, ignored_too); // when empty
        });
        return resource;
    }();
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        fuzz::memory_provider files;
        files.add("Camera/AdjustedCameraOffset.txt", fuzz::catalogue_camera_file());
        files.add("datapack.bin", fuzz::catalogue_datapack());
        files.add("aircrafts.xml", fuzz::catalogue_names_xml());
        const std::vector<std::string> pieces = fuzz::split(data, size, fuzz::file_separator);
        for (size_t i = 0; i < pieces.size() && i < std::size(catalogue_files); ++i)
            files.add(catalogue_files[i] ? catalogue_files[i] : decal_mod(), pieces[i]);
        fuzz::current_provider current(files);
        fuzz::probe_catalogue();
    });
    return 0;
}
