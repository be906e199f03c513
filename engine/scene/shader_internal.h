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

    shader_internal(const shader_internal &) = default;
    shader_internal &operator=(const shader_internal &) = default;
    // As unload().
    ~shader_internal() override;

    // Per-draw binding (defined with the shader binding, shader_binding.cpp):
    // Makes the program current and feeds the predefined values from the current camera,
    // transform, skeleton and viewport. Nothing for an empty handle.
    void set();
    // Releases the shader; the last shader leaving the cache releases the bone-data writer.
    void unload();
    // Texture layer of the first sampler with that semantics; -1 when none.
    int get_texture_slot(const char *semantics) const;
    int get_texture_slots_count() const;
    // Index of the first uniform record of that name; -1 when none (also for an empty
    // handle or a null name).
    int get_uniform_idx(const char *name) const;
    int get_uniforms_count() const;
    // The record's name; the shared empty string out of range.
    const std::string &get_uniform_name(int idx) const;
    // One material uniform, converted into the model's local space as its record says.
    void set_uniform_value(int idx, float x, float y, float z, float w);
    // A uniform array: up to the uniform's array size of vec4 values.
    void set_uniform4_array(int idx, const zuk_math::vec4 *values, int count);
};

} // namespace zuk_scene
