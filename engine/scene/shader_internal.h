#pragma once
// A handle on a scene shader loaded by name from an .nsh description through the
// shader cache; copies share the entry.

#include "engine/scene/shader_description.h"

namespace zuk_scene {

class shader_internal : public scene_shared<shared_shader> {
public:
    shader_internal() = default;
    // Loads name; the handle stays empty when that fails.
    explicit shader_internal(const char *name);

    // Registers the .nsh loader (unless the shader type skips default loaders) and holds
    // the shader of name, loading it when it is not cached.
    bool load(const char *name);
};

} // namespace zuk_scene
