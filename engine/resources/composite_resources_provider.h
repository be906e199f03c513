#pragma once
// Chains providers: a name is served by the first provider that has it; the chain lists
// the union of their names. The chained providers are not owned and must outlive it.

#include "engine/resources/resources_provider.h"

#include <string>
#include <vector>

namespace zuk_resources {

class composite_resources_provider : public resources_provider {
public:
    // Appends a provider; one already in the chain trades places with the last entry.
    void add_provider(resources_provider *provider);

    resource_data *access(const char *name) override;
    bool has(const char *name) override;
    int get_resources_count() override;
    const char *get_resource_name(int index) override;
    // Opens a reader section, rebuilding the name list first when it is stale.
    void lock() override;

private:
    void rebuild_names();

    std::vector<resources_provider *> providers;
    std::vector<std::string> names;
    bool names_stale = false;
};

} // namespace zuk_resources
