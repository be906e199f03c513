#pragma once
// The frame driver. A post-process description (postprocess.txt) is compiled into render
// targets, textures and a flat list of operations whenever it is loaded or the screen
// size changes; draw() runs that list once per frame without parsing or name lookups.
// Each draw_scene operation calls back into the derived class (the game's scene) with a
// pass name and its tags. Game thread only.

#include "engine/math/vec4.h"
#include "engine/render/fbo.h"
#include "engine/render/vbo.h"
#include "engine/scene/postprocess_description.h"
#include "engine/scene/proxy.h"
#include "engine/scene/shader_binding.h"
#include "engine/scene/shader_internal.h"
#include "engine/scene/texture.h"

#include <string>
#include <vector>

namespace zuk_scene {

class postprocess : public scene_shared<shared_postprocess> {
public:
    postprocess() = default;
    postprocess(const postprocess &) = default;
    postprocess &operator=(const postprocess &) = default;
    // As unload().
    ~postprocess() override;

    // Loads the description by name, makes the full-screen quad and compiles for the
    // current size. False, with nothing left to draw, when the description cannot be loaded.
    bool load(const char *name);
    // Lets go of the description, the quad, the targets and every texture, those given
    // by set_texture too. Variables stay.
    void unload();
    // Drops the compiled operations and removes the render targets only this object holds.
    void clear();
    // Compiles again for a new screen size.
    void resize(unsigned width, unsigned height);
    // Compiles the description for the current screen size, inside a load of the
    // description's bytes; past its limit nothing compiled stays (nothing to draw).
    void update();
    // Runs the compiled operations; afterwards drawing goes to the window again.
    void draw();

    // Puts a texture under a name the description can bind; it survives update(), not unload().
    void set_texture(const char *name, const texture_proxy &texture);
    // Index of the first texture of that name; -1 when none.
    int get_texture_idx(const char *name) const;
    // The texture at an index; the shared empty proxy out of range.
    texture_proxy &get_texture(int idx);
    // The texture of the first slot of that name; the shared empty proxy when none.
    texture_proxy &get_texture(const char *name) { return get_texture(get_texture_idx(name)); }
    // A named value fed to every shader uniform of the same name.
    void set_variable(const char *name, const zuk_math::vec4 &value);

    struct texture_slot {
        std::string name;
        bool external = false; // given by set_texture: survives update()
        texture_proxy proxy;   // may be empty
    };

    struct target {
        proxy<zuk_render::fbo> fbo;
        int x = 0, y = 0, width = 0, height = 0; // viewport
        int color = -1;                         // texture slot, -1 for none
        int depth = -1;
        int samples = 1;
    };

protected:
    // Called by each draw_scene operation with its pass and tags; the base draws nothing.
    virtual void draw_scene(const char *pass, const tags &scene_tags);

    enum op_kind : int {
        op_set_target = 0,  // index into targets
        op_set_texture = 1, // index into texture_bindings
        op_set_shader = 2,  // index into shader_entries
        op_clear = 3,
        op_draw_scene = 4, // index into scene_entries
        op_draw_quad = 5,
    };

    struct condition {
        std::string name;
        bool flag = false;
    };
    struct variable {
        std::string name;
        zuk_math::vec4 value;
    };
    struct op {
        int kind = op_clear;
        int index = 0;
    };
    struct scene_entry {
        std::string pass;
        tags scene_tags;
    };
    struct shader_entry {
        struct constant {
            int uniform = -1;
            zuk_math::vec4 value;
        };
        shader_internal shader;
        // Per uniform record of the shader: the variable feeding it, -1 for none; may be
        // shorter than the record list.
        std::vector<int> uniform_variables;
        std::vector<constant> constants;
    };
    struct texture_binding {
        int texture = -1; // texture slot
        int sampler = -1; // the shader's sampler slot, used as the texture layer
    };

    unsigned width = 0, height = 0;
    proxy<zuk_render::vbo> quad;
    // Flags tested by "if" and "elif" sections; unknown names are false.
    std::vector<condition> conditions;
    std::vector<texture_slot> textures;
    std::vector<variable> variables;
    std::vector<op> ops;
    std::vector<scene_entry> scene_entries;
    std::vector<shader_entry> shader_entries;
    std::vector<texture_binding> texture_bindings;
    std::vector<target> targets;

private:
    struct compiler;

    // Stores a texture under a name, replacing the slot of that name; nothing for null.
    void set_texture_slot(const char *name, bool external, const texture_proxy &texture);
    // Points the uniforms named like variable v at it, in every shader entry.
    void map_variable(int v);
    bool condition_flag(const std::string &name) const;
    // The file name used in messages.
    const char *file_name() const;
    // Removes the texture slots the description made, keeping those the game gave.
    void drop_own_textures();

    // Texture slots bound during the current draw, cleared from their layers at its end.
    std::vector<int> bound_slots;
};

} // namespace zuk_scene
