// Zip archives as served by the zip provider: the listing, then every entry read as the
// loaders read it (whole, then in pieces, the pieces checked against the whole).

#include "engine/resources/zip_resources_provider.h"
#include "fuzz/fuzz_support.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    zuk_resources::zip_resources_provider zip;
    if (!zip.open_archive(fuzz::make_resource(data, size)))
        return 0;
    std::vector<std::string> names;
    zip.lock();
    const int count = zip.get_resources_count();
    for (int i = 0; i < count; ++i)
        if (const char *name = zip.get_resource_name(i))
            names.emplace_back(name);
    if (zip.get_resource_name(count) || zip.get_resource_name(-1))
        fuzz::fail("a name past the listing");
    zip.unlock();

    fuzz::read_budget budget(size);
    for (const std::string &name : names) {
        // An empty name is never found, whatever the listing holds.
        if (!name.empty() && !zip.has(name.c_str()))
            fuzz::fail("a listed name is not there");
        fuzz::read_resource([&] { return zip.access(name.c_str()); }, budget);
        if (budget.spent())
            break;
    }
    return 0;
}
