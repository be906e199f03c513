#include "engine/resources/file_resources_provider.h"

#include <atomic>

namespace zuk_resources {

namespace {

std::atomic<resources_provider *> current{nullptr};

} // namespace

resources_provider &get_resources_provider()
{
    resources_provider *p = current.load();
    if (!p) {
        resources_provider *fallback = get_default_provider();
        // Another thread may have installed one meanwhile; keep that one.
        if (current.compare_exchange_strong(p, fallback))
            p = fallback;
    }
    return *p;
}

void set_resources_provider(resources_provider *provider)
{
    current.store(provider);
}

} // namespace zuk_resources
