#pragma once
// Chains providers: a name is served by the first provider that has it; the chain lists
// the union of their names. The chained providers are not owned and must outlive it.

#include "engine/resources/listed_resources_provider.h"

#include <vector>

namespace zuk_resources {

class composite_resources_provider : public listed_resources_provider {
public:
    // Appends a provider; one already in the chain trades places with the last entry.
    void add_provider(resources_provider *provider);

    resource_data *access(const char *name) override;
    bool has(const char *name) override;
    // As the provider that serves it resolves it (see chain_resolved_name).
    std::string resolved_name(const char *name) override;

private:
    // The union of the chained providers' names, first appearance first.
    void list_names() override;

    std::vector<resources_provider *> providers;
};

} // namespace zuk_resources
