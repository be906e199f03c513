#pragma once
// How one piece of geometry is drawn: named passes, each with a scene shader and fixed
// render settings, plus the values and textures that feed the shaders. Built in code;
// set(pass) binds a pass before the caller's draws and unset() undoes it. Binding goes
// by index maps rebuilt only when something they depend on changed.

#include "engine/math/vec4.h"
#include "engine/render/render_state.h"
#include "engine/scene/proxy.h"
#include "engine/scene/scene_shared.h"
#include "engine/scene/shader_internal.h"
#include "engine/scene/texture.h"

#include <string>
#include <vector>

namespace zuk_render {
class skeleton;
}

namespace zuk_scene {

class material_internal : public scene_shared<material_internal> {
public:
    using param_array = std::vector<zuk_math::vec4>;

    struct param {
        std::string name;                // the uniform it feeds
        proxy<zuk_math::vec4> value;     // empty for an array parameter
        proxy<param_array> array;        // empty for a single value
    };

    struct texture_slot {
        std::string semantics;
        texture_proxy proxy;             // may be empty
    };

    // Overrides a material parameter for one pass.
    struct pass_param {
        std::string name;
        zuk_math::vec4 value;
        int uniform = -1;                // the shader's uniform of that name, -1 when none
    };

    struct pass {
        pass() = default;
        // Shares the shader; the maps are rebuilt on the next use.
        pass(const pass &other);
        pass &operator=(const pass &other);

        // Shares the shader (unless it is this very handle) and marks the maps stale.
        void set_shader(const shader_internal &s);
        // Looks up each pass parameter's uniform in the pass's shader.
        void update_pass_params();
        void update_maps(const material_internal &owner);

        std::string name;
        // The first eight fields of the render state, with their defaults.
        zuk_render::bool32 blend = 0;
        zuk_render::blend_mode blend_src = zuk_render::blend_mode::one;
        zuk_render::blend_mode blend_dst = zuk_render::blend_mode::zero;
        zuk_render::bool32 cull = 0;
        zuk_render::cull_order cull_mode = zuk_render::cull_order::ccw;
        zuk_render::bool32 depth_test = 1;
        zuk_render::depth_func depth_comp = zuk_render::depth_func::less;
        bool depth_write = true;
        bool color_write = true;
        shader_internal shader;
        bool maps_dirty = false;
        std::vector<int> uniform_map; // per shader uniform: the material parameter
        std::vector<int> sampler_map; // per sampler slot: the texture entry, -1 for none
        std::vector<pass_param> pass_params;
    };

    material_internal() = default;
    material_internal(const material_internal &) = default;
    material_internal &operator=(const material_internal &) = default;

    // Empties everything; always true.
    bool release();

    // Index of the first pass of that name, appending a default pass when there is none;
    // -1 for a null name.
    int add_pass(const char *name);
    int get_pass_idx(const char *name) const;
    // The pass, or the default pass for an index out of range.
    pass &get_pass(int idx);
    // A process-wide pass rebuilt with the defaults on every call.
    static pass &get_default_pass();

    // Rebuilds the maps first, so parameters the shaders declare are found.
    int get_param_idx(const char *name);
    void set_param(int idx, const zuk_math::vec4 &v);
    void set_param(int idx, const proxy<zuk_math::vec4> &p);
    void set_param_array(int idx, const param_array &a);
    void set_param_array(int idx, const proxy<param_array> &p);

    int get_texture_idx(const char *semantics) const;
    void set_texture(const char *semantics, const texture_proxy &t);
    void set_texture(const char *semantics, const texture_internal &t);

    // Adds the parameters and textures the shaders declare and rebuilds every pass's maps.
    void update_passes_maps();
    // Binds a pass: shader, parameters, pass state and textures (placeholders for missing ones).
    void set(const char *pass_name);
    void unset();
    // Makes the next set() upload that skeleton's bone data again.
    void invalidate_skeleton(const zuk_render::skeleton *s);

    std::string name;
    std::vector<pass> passes;
    int current_pass = -1;
    bool maps_dirty = false;
    std::vector<param> params;
    std::vector<texture_slot> textures;

private:
    void apply_param(const shader_internal &shader, int uniform, const param &p) const;
    void bind_placeholder(const pass &p, int layer) const;
};

// Gives parameter `name` a holder of its own with `value`, as a material keeps values that
// others may change later; nothing when the material has no such parameter.
void set_shared_param(material_internal &material, const char *name, const zuk_math::vec4 &value);

// Lets go of the red and white stand-ins drawn for missing textures, through the current
// render back end; the next need builds them anew. For a change of back end (tests).
void release_placeholder_textures();

} // namespace zuk_scene
