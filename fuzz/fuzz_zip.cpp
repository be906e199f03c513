// Zip archives as served by the zip provider: the directory, then every entry opened and read.

#include "engine/resources/zip_resources_provider.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    zuk_resources::zip_resources_provider zip;
    if (!zip.open_archive(fuzz::make_resource(data, size)))
        return 0;
    const int count = zip.get_resources_count();
    for (int i = 0; i < count && i < 64; ++i) {
        const char *name = zip.get_resource_name(i);
        if (!name)
            continue;
        zip.has(name);
        fuzz::drain(zip.access(name));
    }
    zip.get_resource_name(count);
    return 0;
}
