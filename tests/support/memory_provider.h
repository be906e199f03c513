#pragma once
// An in-memory resource provider for tests: names map to byte strings. Names are
// normalised as an archive does ("\" to "/", runs of "/" collapsed) and compared
// byte for byte; the list is in name order.

#include "engine/resources/resources_provider.h"

#include <map>
#include <string>

namespace test_support {

class memory_provider : public zuk_resources::resources_provider {
public:
    // Adds or replaces a resource.
    void add(const std::string &name, const std::string &bytes);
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
zuk_resources::resource_data *make_memory_resource(const std::string &bytes);

} // namespace test_support
