/*
 * Looks a name up by asking the chained providers in order; the first whose has() says yes serves
 * it. Lookups run in a reader section and add_provider in a writer section, so the chain cannot
 * change under a search. Adding marks the cached names stale, and list_names then merges the
 * providers' lists again.
 */
#include "engine/resources/composite_resources_provider.h"

#include "engine/log/log.h"

#include <algorithm>
#include <set>

namespace zuk_resources {

void composite_resources_provider::add_provider(resources_provider *provider)
{
    if (!provider) {
        zuk_log::get_log() << "unable to add provider: invalid provider\n";
        return;
    }
    writer_section section(*this);
    auto it = std::find(providers.begin(), providers.end(), provider);
    // Adding A to the chain A, B, C gives C, B, A, so C now answers first.
    if (it != providers.end())
        std::iter_swap(it, providers.end() - 1);
    else
        providers.push_back(provider);
    // The list follows the chain's order, so a reordering rebuilds it too.
    mark_names_stale();
}

resource_data *composite_resources_provider::access(const char *name)
{
    if (!name) {
        zuk_log::get_log() << "unable to access composite entry: invalid name\n";
        return nullptr;
    }
    reader_section section(*this);
    // The first match decides: if its access fails, later providers are not tried.
    for (resources_provider *provider : providers)
        if (provider->has(name))
            return provider->access(name);
    return nullptr;
}

bool composite_resources_provider::has(const char *name)
{
    if (!name)
        return false;
    reader_section section(*this);
    for (resources_provider *provider : providers)
        if (provider->has(name))
            return true;
    return false;
}

std::string composite_resources_provider::resolved_name(const char *name)
{
    reader_section section(*this);
    return chain_resolved_name(providers.data(), providers.size(), name);
}

void composite_resources_provider::list_names()
{
    std::set<std::string, std::less<>> seen;
    for (resources_provider *provider : providers) {
        // Holds off the provider's writers, so its count and indexes agree until unlock.
        provider->lock();
        int count = provider->get_resources_count();
        for (int i = 0; i < count; ++i) {
            const char *name = provider->get_resource_name(i);
            if (!name)
                continue;
            std::string fixed = fix_name(name);
            if (seen.insert(fixed).second)
                names.push_back(std::move(fixed));
        }
        provider->unlock();
    }
}

} // namespace zuk_resources
