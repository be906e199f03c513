#include "fuzz/fuzz_support.h"

#include "engine/log/log.h"

#include <cstdlib>
#include <vector>

namespace fuzz {

zuk_resources::resource_data *make_resource(const uint8_t *data, size_t size)
{
    return test_support::make_memory_resource(std::string(reinterpret_cast<const char *>(data), size));
}

void init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const char *wanted = std::getenv("KESTRUNE_FUZZ_LOG");
    static zuk_log::stdout_log out;
    zuk_log::set_log(wanted && *wanted == '1' ? &out : zuk_log::no_log());
}

void drain(zuk_resources::resource_data *resource)
{
    if (!resource)
        return;
    size_t size = resource->get_size();
    if (size > 0 && size <= max_output) {
        std::vector<uint8_t> bytes(size);
        if (resource->read_all(bytes.data())) {
            volatile uint8_t sum = 0;
            for (uint8_t b : bytes)
                sum = sum + b;
        }
        if (size > 1)
            resource->read_chunk(bytes.data(), size / 2, size / 4);
    }
    resource->release();
}

} // namespace fuzz

