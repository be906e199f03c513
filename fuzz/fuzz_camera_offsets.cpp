// The camera offset file as the catalogue reads it, the file that makes the records: the
// input beside a small AIN file, datapack and aircrafts.xml; then every query of the catalogue.

#include "fuzz/catalogue_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    static fuzz::memory_provider *files = [] {
        auto *p = new fuzz::memory_provider;
        p->add("target/Information/AircraftInformation.AIN", fuzz::catalogue_ain_file());
        p->add("datapack.bin", fuzz::catalogue_datapack());
        p->add("aircrafts.xml", fuzz::catalogue_names_xml());
        return p;
    }();
    files->add("Camera/AdjustedCameraOffset.txt", fuzz::bytes_of(data, size));
    fuzz::current_provider current(*files);
    fuzz::probe_catalogue();
    return 0;
}
