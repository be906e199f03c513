#pragma once
// An in-memory resource provider for tests: names map to byte strings. Names are
// normalised as an archive does ("\" to "/", runs of "/" collapsed) and compared
// byte for byte; the list is in name order. Needs no test framework: the fuzzers and
// benchmarks use it too.

#include "engine/resources/resources_provider.h"

#include <map>
#include <string>
#include <utility>

namespace test_support {

// A resource over its own copy of some bytes; counts its releases in `*releases` when given.
class memory_resource : public zuk_resources::resource_data {
public:
    explicit memory_resource(std::string bytes, int *releases = nullptr)
        : bytes(std::move(bytes)), releases(releases) {}

    size_t get_size() override { return bytes.size(); }
    bool read_all(void *destination) override;
    bool read_chunk(void *destination, size_t count, size_t offset) override;
    void release() override;

protected:
    ~memory_resource() override = default;

private:
    std::string bytes;
    int *releases;
};

class memory_provider : public zuk_resources::resources_provider {
public:
    // Adds or replaces a resource.
    void add(const std::string &name, std::string bytes);
    void remove(const std::string &name);

    zuk_resources::resource_data *access(const char *name) override;
    bool has(const char *name) override;
    int get_resources_count() override;
    const char *get_resource_name(int index) override;

    // How many times access() opened something.
    int get_access_count() const { return access_count; }

private:
    std::map<std::string, std::string> files;
    int access_count = 0;
};

// A resource over a copy of the given bytes (for readers that take a resource_data).
zuk_resources::resource_data *make_memory_resource(std::string bytes);

} // namespace test_support
