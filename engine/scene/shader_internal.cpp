#include "engine/scene/shader_internal.h"

namespace zuk_scene {

shader_internal::shader_internal(const char *name)
{
    load(name);
    // A new handle uploads bone data on its first draw.
    if (shared_shader *payload = get()) {
        payload->last_bones_pos = nullptr;
        payload->last_bones_rot = nullptr;
    }
}

} // namespace zuk_scene
