#include "engine/resources/resources_provider.h"

#include <atomic>

namespace zuk_resources {

namespace {

std::atomic<resources_provider *> current{nullptr};

} // namespace

resources_provider &get_resources_provider()
{
    resources_provider *p = current.load();
    if (!p) {
        // Placeholder until the folder provider lands.
        static resources_provider empty;
        p = &empty;
        current.store(p);
    }
    return *p;
}

void set_resources_provider(resources_provider *provider)
{
    current.store(provider);
}

} // namespace zuk_resources
