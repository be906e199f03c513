// AIN colour schemes as the catalogue reads them: the input is the main aircraft information
// file, and after a file separator the second one, beside a small camera file, datapack and
// aircrafts.xml naming the aircraft with fix-ups; then every query of the catalogue.

#include "fuzz/catalogue_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const fuzz::load_check budget_check(size);
    static fuzz::memory_provider *files = [] {
        auto *p = new fuzz::memory_provider;
        p->add("Camera/AdjustedCameraOffset.txt", fuzz::catalogue_camera_file());
        p->add("datapack.bin", fuzz::catalogue_datapack());
        p->add("aircrafts.xml", fuzz::catalogue_names_xml());
        return p;
    }();
    const std::vector<std::string> pieces = fuzz::split(data, size, fuzz::file_separator);
    files->add("target/Information/AircraftInformation.AIN", pieces[0]);
    if (pieces.size() > 1)
        files->add("target/Information/AircraftInformationC05.AIN", pieces[1]);
    else
        files->remove("target/Information/AircraftInformationC05.AIN");
    fuzz::current_provider current(*files);
    fuzz::probe_catalogue();
    return 0;
}
