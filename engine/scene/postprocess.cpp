/*
 * Runs a compiled post-process description: a frame is one pass over a flat list of operations
 * whose indices point into tables of targets, bindings, shaders and scene passes. Loading makes
 * the full-screen quad and has the compile step fill those tables, which drawing then only reads.
 * Textures and variables can change between frames because the tables refer to their slots by
 * index, not to their values. The render state is shared with other drawing, so the viewport
 * rectangle is restored and the bindings are reset after the list has run.
 */
#include "engine/scene/postprocess.h"

#include "engine/render/current_state.h"
#include "engine/render/render_api.h"

namespace zuk_scene {
namespace {

// The slot's texture when it holds one; null otherwise.
const shared_texture *loaded_texture(const std::vector<postprocess::texture_slot> &textures, int idx)
{
    // An index of -1, the mark of a target without that attachment, ends here too.
    if (idx < 0 || idx >= static_cast<int>(textures.size()))
        return nullptr;
    const texture_proxy &proxy = textures[static_cast<std::size_t>(idx)].proxy;
    return proxy.empty() ? nullptr : proxy->get();
}

} // namespace

postprocess::~postprocess() { unload(); }

void postprocess::draw_scene(const char *, const tags &) {}

bool postprocess::load(const char *name)
{
    // Runs before the new description is read, so a failed load leaves nothing of the old one. It
    // also drops textures given by set_texture, which therefore have to be given after load.
    unload();
    if (!scene_shared<shared_postprocess>::load(name))
        return false;
    quad = proxy<zuk_render::vbo>(zuk_render::vbo());
    init_screen_quad(*quad);
    // Compiles for the size last given to resize; before the first resize that is 0 by 0.
    update();
    return true;
}

void postprocess::unload()
{
    // Copies of this object share the quad, so only the last holder releases its buffers.
    if (!quad.empty() && quad.get_count() == 1)
        quad->release();
    quad.free();
    release();
    // Targets go before the textures attached to them.
    clear();
    textures.clear();
}

void postprocess::clear()
{
    ops.clear();
    scene_entries.clear();
    shader_entries.clear();
    texture_bindings.clear();
    zuk_render::viewport_state &viewport = zuk_render::get_current_state().viewport;
    for (target &t : targets) {
        // An fbo also held by a copy of this object is left for that copy, and a negative handle
        // means there is no target to remove.
        if (t.fbo.get_count() != 1 || t.fbo->target < 0)
            continue;
        zuk_render::get_render_api()->remove_target(t.fbo->target);
        // The current state must not go on naming a target that has been removed; -1 stands for
        // the window.
        if (viewport.target == t.fbo->target)
            viewport.target = -1;
        t.fbo->target = -1;
    }
    targets.clear();
}

void postprocess::resize(unsigned new_width, unsigned new_height)
{
    width = new_width;
    height = new_height;
    update();
}

void postprocess::draw()
{
    zuk_render::render_state &state = zuk_render::get_current_state();
    zuk_render::viewport_state &viewport = state.viewport;
    const int saved_x = viewport.x, saved_y = viewport.y, saved_width = viewport.width,
              saved_height = viewport.height;
    bound_slots.clear();

    for (const op &o : ops) {
        const std::size_t i = static_cast<std::size_t>(o.index);
        switch (o.kind) {
        case op_set_target: {
            const target &t = targets[i];
            viewport.x = t.x;
            viewport.y = t.y;
            viewport.width = t.width;
            viewport.height = t.height;
            zuk_render::fbo &f = *t.fbo;
            // Attached on every run, not at compile time, so a texture replaced in its slot is
            // picked up by the next frame.
            if (const shared_texture *color = loaded_texture(textures, t.color))
                f.set_color_target(*color, t.samples);
            if (const shared_texture *depth = loaded_texture(textures, t.depth))
                f.set_depth_target(*depth);
            f.bind();
            break;
        }
        case op_set_texture: {
            const texture_binding &b = texture_bindings[i];
            // Recorded even when the slot is empty; the loop at the end of draw sorts those out.
            bound_slots.push_back(b.texture);
            texture_slot &slot = textures[static_cast<std::size_t>(b.texture)];
            if (!slot.proxy.empty())
                slot.proxy->set(static_cast<unsigned>(b.sampler));
            break;
        }
        case op_set_shader: {
            shader_entry &e = shader_entries[i];
            e.shader.set();
            for (std::size_t j = 0; j < e.uniform_variables.size(); ++j) {
                // The position j is the uniform and the value v is the variable feeding it, so a
                // variable's current value is read each frame.
                const int v = e.uniform_variables[j];
                if (v < 0)
                    continue;
                const zuk_math::vec4 &value = variables[static_cast<std::size_t>(v)].value;
                e.shader.set_uniform_value(static_cast<int>(j), value.x, value.y, value.z, value.w);
            }
            // After the variables: a constant of the description wins.
            for (const shader_entry::constant &c : e.constants)
                e.shader.set_uniform_value(c.uniform, c.value.x, c.value.y, c.value.z, c.value.w);
            break;
        }
        case op_clear: zuk_render::get_render_api()->clear(viewport, true, true, false); break;
        case op_draw_scene: {
            const scene_entry &e = scene_entries[i];
            draw_scene(e.pass.c_str(), e.scene_tags);
            break;
        }
        case op_draw_quad:
            // The quad gets the pass state of a fresh render_state, whatever the scene drawn
            // before it left behind.
            copy_pass_state(zuk_render::render_state(), state);
            if (!quad.empty())
                quad->bind_and_draw();
            break;
        default: break;
        }
    }

    state.shader = -1;
    state.uniform_buffer = -1;
    viewport.x = saved_x;
    viewport.y = saved_y;
    viewport.width = saved_width;
    viewport.height = saved_height;
    // The last target in the list has no later operation to finish it, so it is resolved here
    // before drawing returns to the window.
    if (viewport.target >= 0) {
        zuk_render::get_render_api()->resolve_target(viewport.target);
        viewport.target = -1;
    }
    for (int slot : bound_slots) {
        if (!loaded_texture(textures, slot))
            continue;
        // The texture reports the layer it was last set on; the range test protects the state's
        // array when it reports none.
        const int layer = textures[static_cast<std::size_t>(slot)].proxy->get_last_layer();
        if (layer >= 0 && layer < zuk_render::max_texture_layers)
            state.textures[layer] = -1;
    }
}

void postprocess::set_texture(const char *name, const texture_proxy &texture) { set_texture_slot(name, true, texture); }

int postprocess::get_texture_idx(const char *name) const
{
    if (!name)
        return -1;
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (textures[i].name == name)
            return static_cast<int>(i);
    return -1;
}

texture_proxy &postprocess::get_texture(int idx)
{
    if (idx < 0 || idx >= static_cast<int>(textures.size()))
        return texture_proxy::get_empty();
    return textures[static_cast<std::size_t>(idx)].proxy;
}

void postprocess::set_variable(const char *name, const zuk_math::vec4 &value)
{
    if (!name)
        return;
    int v = 0;
    while (v < static_cast<int>(variables.size()) && variables[static_cast<std::size_t>(v)].name != name)
        ++v;
    // New variables go at the end and existing ones change in place, so the indices held by the
    // shader entries stay valid.
    if (v == static_cast<int>(variables.size()))
        variables.push_back({name, value});
    else
        variables[static_cast<std::size_t>(v)].value = value;
    map_variable(v);
}

void postprocess::set_texture_slot(const char *name, bool external, const texture_proxy &texture)
{
    if (!name)
        return;
    const int idx = get_texture_idx(name);
    if (idx >= 0) {
        // Replaced in place: targets and texture bindings hold this index and see the new texture
        // without another compile.
        texture_slot &slot = textures[static_cast<std::size_t>(idx)];
        slot.external = external;
        slot.proxy = texture;
        return;
    }
    textures.push_back({name, external, texture});
}

void postprocess::map_variable(int v)
{
    const std::string &name = variables[static_cast<std::size_t>(v)].name;
    for (shader_entry &e : shader_entries) {
        const int count = e.shader.get_uniforms_count();
        for (int j = 0; j < count; ++j) {
            if (e.shader.get_uniform_name(j) != name)
                continue;
            // Grown only once a match is found. New places hold -1, and draw walks the vector's
            // own size, so a shorter one is fine.
            if (static_cast<int>(e.uniform_variables.size()) < count)
                e.uniform_variables.resize(static_cast<std::size_t>(count), -1);
            e.uniform_variables[static_cast<std::size_t>(j)] = v;
            break;
        }
    }
}

bool postprocess::condition_flag(const std::string &name) const
{
    for (const condition &c : conditions)
        if (c.name == name)
            return c.flag;
    return false;
}

const char *postprocess::file_name() const
{
    // Streaming a null character pointer is undefined, so messages get a printable word instead.
    const char *name = get_name();
    return name ? name : "NULL";
}

} // namespace zuk_scene
