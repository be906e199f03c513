#pragma once
// In-memory resources for the container tests: a resource over a byte string that counts
// its releases, and a provider over a map of names to byte strings that counts lookups.

#include "engine/resources/resources_provider.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace containers_test {

class memory_resource : public zuk_resources::resource_data {
public:
    explicit memory_resource(std::string bytes_, int *releases_ = nullptr)
        : bytes(std::move(bytes_)), releases(releases_) {}

    size_t get_size() override { return bytes.size(); }
    bool read_all(void *destination) override
    {
        if (!destination)
            return bytes.empty();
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
    void release() override
    {
        if (releases)
            ++*releases;
        delete this;
    }

private:
    std::string bytes;
    int *releases;
};

// Names map to files; a name is also "had" when it is a folder of some file.
class memory_provider : public zuk_resources::resources_provider {
public:
    std::map<std::string, std::string> files;
    int has_calls = 0;
    int access_calls = 0;

    zuk_resources::resource_data *access(const char *name) override
    {
        ++access_calls;
        auto found = name ? files.find(name) : files.end();
        return found == files.end() ? nullptr : new memory_resource(found->second);
    }
    bool has(const char *name) override
    {
        ++has_calls;
        if (!name)
            return false;
        const std::string folder = std::string(name) + "/";
        return files.count(name) || std::any_of(files.begin(), files.end(), [&](const auto &file) {
                   return file.first.compare(0, folder.size(), folder) == 0;
               });
    }
    int get_resources_count() override
    {
        refresh();
        return static_cast<int>(names.size());
    }
    const char *get_resource_name(int index) override
    {
        refresh();
        return index >= 0 && index < static_cast<int>(names.size()) ? names[index].c_str() : nullptr;
    }

private:
    void refresh()
    {
        names.clear();
        for (const auto &file : files)
            names.push_back(file.first);
    }
    std::vector<std::string> names;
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
