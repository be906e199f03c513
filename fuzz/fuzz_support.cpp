#include "fuzz/fuzz_support.h"

#include "engine/log/log.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace fuzz {

namespace {

class memory_resource : public zuk_resources::resource_data {
public:
    explicit memory_resource(std::string bytes) : bytes(std::move(bytes)) {}

    size_t get_size() override { return bytes.size(); }
    bool read_all(void *destination) override
    {
        if (!destination)
            return false;
        if (!bytes.empty())
            std::memcpy(destination, bytes.data(), bytes.size());
        return true;
    }
    bool read_chunk(void *destination, size_t count, size_t offset) override
    {
        if (!destination || count == 0 || offset > bytes.size() || count > bytes.size() - offset)
            return false;
        std::memcpy(destination, bytes.data() + offset, count);
        return true;
    }
    void release() override { delete this; }

private:
    ~memory_resource() override = default;
    std::string bytes;
};

} // namespace

zuk_resources::resource_data *make_resource(const uint8_t *data, size_t size)
{
    return new memory_resource(std::string(reinterpret_cast<const char *>(data), size));
}

zuk_resources::resource_data *make_resource(const std::string &bytes)
{
    return new memory_resource(bytes);
}

void memory_provider::add(const std::string &name, std::string bytes)
{
    writer_section section(*this);
    files[zuk_resources::fix_name(name)] = std::move(bytes);
}

zuk_resources::resource_data *memory_provider::access(const char *name)
{
    if (!name)
        return nullptr;
    reader_section section(*this);
    auto it = files.find(zuk_resources::fix_name(name));
    return it == files.end() ? nullptr : new memory_resource(it->second);
}

bool memory_provider::has(const char *name)
{
    if (!name)
        return false;
    reader_section section(*this);
    return files.count(zuk_resources::fix_name(name)) != 0;
}

int memory_provider::get_resources_count()
{
    return static_cast<int>(files.size());
}

const char *memory_provider::get_resource_name(int index)
{
    if (index < 0 || index >= static_cast<int>(files.size()))
        return nullptr;
    return std::next(files.begin(), index)->first.c_str();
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

// The log's current-log holder lives until exit on purpose.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:engine/log/log.cpp\n";
}
