#pragma once
// In-memory resources for the container tests: the shared resource over a byte string
// (which counts its releases when asked), and the shared provider with lookups counted.

#include "engine/resources/resources_provider.h"
#include "tests/support/memory_provider.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace containers_test {

using test_support::memory_resource;

// Counts every lookup; a name is also "had" when it is a folder of some file.
class memory_provider : public test_support::memory_provider {
public:
    int has_calls = 0;
    int access_calls = 0;

    zuk_resources::resource_data *access(const char *name) override
    {
        ++access_calls;
        return test_support::memory_provider::access(name);
    }
    bool has(const char *name) override
    {
        ++has_calls;
        if (!name)
            return false;
        if (test_support::memory_provider::has(name))
            return true;
        const std::string folder = zuk_resources::fix_name(name) + "/";
        for (int i = 0, count = get_resources_count(); i < count; ++i)
            if (std::string(get_resource_name(i)).compare(0, folder.size(), folder) == 0)
                return true;
        return false;
    }
};

// Makes a provider current for the lifetime of the object, then restores the previous one.
class scoped_provider {
public:
    explicit scoped_provider(zuk_resources::resources_provider &p) : previous(&zuk_resources::get_resources_provider())
    {
        zuk_resources::set_resources_provider(&p);
    }
    ~scoped_provider() { zuk_resources::set_resources_provider(previous); }

private:
    zuk_resources::resources_provider *previous;
};

// Little- and big-endian byte building for hand-made test files.
struct bytes_writer {
    std::string bytes;

    size_t size() const { return bytes.size(); }
    bytes_writer &text(const std::string &t) { bytes += t; return *this; }
    bytes_writer &u8(uint8_t v) { bytes.push_back(static_cast<char>(v)); return *this; }
    bytes_writer &le32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    bytes_writer &be16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    bytes_writer &be32(uint32_t v) { return be16(uint16_t(v >> 16)).be16(uint16_t(v)); }
    bytes_writer &zeros(size_t n) { bytes.append(n, '\0'); return *this; }
    void pad_to(size_t n) { if (bytes.size() < n) zeros(n - bytes.size()); }
    void put_le32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(v >> (8 * i));
    }
    void put_be32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
    }
};

} // namespace containers_test
