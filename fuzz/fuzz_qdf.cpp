// QDF archives through their resource provider: the input is written as "datafile.qdf"
// and, when its header gives a part size smaller than the input, cut into the numbered
// parts that size makes ("datafile.qdf1", ...), as an archive lies in the game's folder.
// Every listed name is then read the way the loaders read it, inside a load of its bytes.

#include "containers/qdf_resources_provider.h"
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// More parts than this and the input stays one file: a run must stay bounded by its size.
constexpr size_t max_parts = 32;

size_t parts_written = 0;

uint64_t part_size_of(const uint8_t *data, size_t size)
{
    uint64_t value = 0;
    if (size >= 16)
        for (int i = 7; i >= 0; --i)
            value = value << 8 | data[8 + i];
    return value;
}

void write_archive(const std::string &path, const uint8_t *data, size_t size)
{
    const uint64_t part = part_size_of(data, size);
    std::vector<std::string> parts;
    if (part >= 24 && part < size && (size + part - 1) / part <= max_parts) {
        for (size_t at = 0; at < size; at += part)
            parts.push_back(fuzz::bytes_of(data + at, std::min<size_t>(part, size - at)));
    } else {
        parts.push_back(fuzz::bytes_of(data, size));
    }
    for (size_t i = 0; i < parts.size(); ++i)
        fuzz::write_file(i == 0 ? path : path + std::to_string(i), parts[i]);
    for (size_t i = parts.size(); i < parts_written; ++i) // the previous input's parts
        std::remove((path + std::to_string(i)).c_str());
    parts_written = parts.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const std::string path = fuzz::scratch_folder() + "/datafile.qdf";
    write_archive(path, data, size);

    qdf_resources_provider qdf;
    if (!qdf.open(path.c_str()))
        return 0;
    std::vector<std::string> names;
    qdf.lock();
    const int count = qdf.get_resources_count();
    for (int i = 0; i < count; ++i)
        if (const char *name = qdf.get_resource_name(i))
            names.emplace_back(name);
    qdf.unlock();

    fuzz::read_budget budget(size);
    for (const std::string &name : names) {
        if (!qdf.has(name.c_str()))
            fuzz::fail("a listed name is not there");
        // Loaders read inside a load of the bytes present: a size the index claims for an
        // entry that runs on into a missing part is refused there, not allocated.
        zuk_resources::resource_data *probe = qdf.access(name.c_str());
        const uint64_t packed = probe ? probe->get_packed_size() : 0;
        if (probe)
            probe->release();
        zuk_memory::run_load(name, packed, [&] { fuzz::read_resource([&] { return qdf.access(name.c_str()); }, budget); });
        if (budget.spent())
            break;
    }
    return 0;
}
