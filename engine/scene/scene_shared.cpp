#include "engine/scene/scene_shared.h"

#include "engine/log/log.h"
#include "engine/resources/resources_provider.h"

namespace zuk_scene {

bool read_scene_resource(const char *name, zuk_memory::tmp_buffer_ref &data, const char *failure)
{
    data.free();
    if (!name) {
        zuk_log::get_log() << failure << ": invalid name\n";
        return false;
    }
    zuk_resources::resource_data *resource = zuk_resources::access_in_load(zuk_resources::get_resources_provider(), name);
    if (!resource) {
        zuk_log::get_log() << failure << ": unable to access resource " << name << "\n";
        return false;
    }
    const size_t size = resource->get_size();
    data = zuk_resources::read_resource_data(resource);
    // An empty resource reads as no bytes; a failed read as none either, but fails.
    if (size != 0 && data.empty()) {
        zuk_log::get_log() << failure << ": unable to read resource " << name << "\n";
        return false;
    }
    return true;
}

std::string resolve_scene_name(const char *name)
{
    return zuk_resources::get_resources_provider().resolved_name(name);
}

void log_unknown_scene_resource(const char *name)
{
    // A loader that stopped at the load's limit (a refusal it got past, a build weighed and
    // found too large) failed for that reason, which the limit's line gave.
    if (zuk_memory::load_budget::exhausted())
        return;
    zuk_log::get_log() << "unable to load scene resource: unknown format or invalid data in " << (name ? name : "NULL")
                       << "\n";
}

} // namespace zuk_scene
