/*
 * Feeds shaders from a material: finds by name which parameter or texture belongs to each uniform
 * and sampler slot, keeps the answers as index maps per pass, and uses them to bind a pass.
 * Changing a shader or adding a texture slot only sets a stale flag; get_param_idx() and set()
 * rebuild the maps when they find one. The rebuild first appends parameters and textures the
 * shaders declare, so existing indexes stay put. set() and unset() come in pairs around the draws,
 * and a declared slot without a usable texture gets a blinking placeholder.
 */
#include "engine/scene/material.h"

#include "engine/log/warnings.h"
#include "engine/render/current_state.h"
#include "engine/scene/shader_binding.h"
#include "platform/clock.h"

#include <cstring>
#include <set>

namespace zuk_scene {
namespace {

// Red and white 1x1 stand-ins for missing textures, flat and cube-shaped.
struct placeholders {
    texture_internal red, white, red_cube, white_cube;
};

texture_internal make_cube(const std::uint8_t texel[4])
{
    const void *faces[6] = {texel, texel, texel, texel, texel, texel};
    shared_texture payload;
    texture_internal cube;
    if (payload.build_texture(faces, true, 1, 1, zuk_render::texture_format::color_rgba, -1))
        cube.create(payload);
    return cube;
}

// Built on first need and kept until release_placeholder_textures(): never released while
// the program runs, never destroyed (textures released at exit may still reach them).
placeholders *&made_placeholders()
{
    // Handed out by reference so that get_placeholders() and release_placeholder_textures() work
    // on the same pointer; being a plain pointer, it runs no destructor at exit.
    static placeholders *made = nullptr;
    return made;
}

placeholders &get_placeholders()
{
    placeholders *&made = made_placeholders();
    if (!made) {
        made = new placeholders;
        const std::uint8_t red[4] = {255, 0, 0, 255}, white[4] = {255, 255, 255, 255};
        made->red.build(red, 1, 1, zuk_render::texture_format::color_rgba);
        made->white.build(white, 1, 1, zuk_render::texture_format::color_rgba);
        made->red_cube = make_cube(red);
        made->white_cube = make_cube(white);
    }
    return *made;
}

const char *slot_semantics(const shader_internal &shader, int slot)
{
    const shared_shader *s = shader.get();
    if (!s || slot < 0 || slot >= static_cast<int>(s->samplers.size()))
        return "NULL";
    return s->samplers[static_cast<std::size_t>(slot)].c_str();
}

} // namespace

// ---- pass -----------------------------------------------------------------------

material_internal::pass::pass(const pass &other)
    : name(other.name), blend(other.blend), blend_src(other.blend_src), blend_dst(other.blend_dst), cull(other.cull),
      cull_mode(other.cull_mode), depth_test(other.depth_test), depth_comp(other.depth_comp),
      depth_write(other.depth_write), color_write(other.color_write), shader(other.shader), maps_dirty(true),
      pass_params(other.pass_params)
{
}

material_internal::pass &material_internal::pass::operator=(const pass &other)
{
    if (this == &other)
        return *this;
    name = other.name;
    blend = other.blend;
    blend_src = other.blend_src;
    blend_dst = other.blend_dst;
    cull = other.cull;
    cull_mode = other.cull_mode;
    depth_test = other.depth_test;
    depth_comp = other.depth_comp;
    depth_write = other.depth_write;
    color_write = other.color_write;
    shader = other.shader;
    // Map entries index the parameters and textures of the owning material, and the copy may live
    // in another one, so they are rebuilt instead of copied.
    maps_dirty = true;
    uniform_map.clear();
    sampler_map.clear();
    pass_params = other.pass_params;
    return *this;
}

void material_internal::pass::set_shader(const shader_internal &s)
{
    // Passing the pass's own shader skips the assignment but still drops the maps and looks the
    // pass parameters up again.
    if (&s != &shader)
        shader = s;
    maps_dirty = true;
    uniform_map.clear();
    sampler_map.clear();
    update_pass_params();
}

void material_internal::pass::update_pass_params()
{
    for (pass_param &p : pass_params)
        p.uniform = shader.empty() ? -1 : shader.get_uniform_idx(p.name.c_str());
}

// Works by name lookup and expects update_passes_maps() to have added missing parameters and
// textures already. With shader uniforms A, B and parameters B, A the uniform map becomes {1, 0}.
void material_internal::pass::update_maps(const material_internal &owner)
{
    const int uniforms = shader.get_uniforms_count();
    uniform_map.assign(static_cast<std::size_t>(uniforms), 0);
    for (int i = 0; i < uniforms; ++i) {
        const std::string &uniform = shader.get_uniform_name(i);
        for (std::size_t k = 0; k < owner.params.size(); ++k)
            if (owner.params[k].name == uniform) {
                uniform_map[static_cast<std::size_t>(i)] = static_cast<int>(k);
                break;
            }
    }
    const int slots = shader.get_texture_slots_count();
    sampler_map.assign(static_cast<std::size_t>(slots), -1);
    for (int i = 0; i < slots; ++i) {
        const std::string &semantics = shader.get()->samplers[static_cast<std::size_t>(i)];
        if (!semantics.empty())
            sampler_map[static_cast<std::size_t>(i)] = owner.get_texture_idx(semantics.c_str());
    }
}

// ---- material -------------------------------------------------------------------

bool material_internal::release()
{
    passes.clear();
    textures.clear();
    params.clear();
    name.clear();
    maps_dirty = false;
    current_pass = -1;
    return true;
}

int material_internal::add_pass(const char *pass_name)
{
    if (!pass_name)
        return -1;
    const int existing = get_pass_idx(pass_name);
    if (existing >= 0)
        return existing;
    // Appending may move the passes, so references from get_pass() must not be kept across it.
    passes.emplace_back();
    passes.back().name = pass_name;
    passes.back().maps_dirty = true;
    return static_cast<int>(passes.size()) - 1;
}

int material_internal::get_pass_idx(const char *pass_name) const
{
    if (!pass_name)
        return -1;
    for (std::size_t i = 0; i < passes.size(); ++i)
        if (passes[i].name == pass_name)
            return static_cast<int>(i);
    return -1;
}

material_internal::pass &material_internal::get_pass(int idx)
{
    if (idx < 0 || idx >= static_cast<int>(passes.size()))
        return get_default_pass();
    return passes[static_cast<std::size_t>(idx)];
}

material_internal::pass &material_internal::get_default_pass()
{
    static pass default_pass;
    // Assigning a fresh pass would leave maps_dirty set; building one in place gives the plain
    // defaults. A reference from an earlier call names this same object, so what was written
    // through it is lost.
    default_pass.~pass();
    new (&default_pass) pass();
    return default_pass;
}

int material_internal::get_param_idx(const char *param_name)
{
    if (!param_name)
        return -1;
    // May append parameters but does not move existing ones, so an index obtained earlier stays
    // right until release().
    update_passes_maps();
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].name == param_name)
            return static_cast<int>(i);
    return -1;
}

// Wraps the value in a new holder, so a material that shared the old one keeps its value; the
// proxy overload shares the caller's holder instead.
void material_internal::set_param(int idx, const zuk_math::vec4 &v) { set_param(idx, proxy<zuk_math::vec4>(v)); }

void material_internal::set_param(int idx, const proxy<zuk_math::vec4> &p)
{
    if (idx < 0 || idx >= static_cast<int>(params.size()))
        return;
    param &target = params[static_cast<std::size_t>(idx)];
    target.value = p;
    target.array.free();
}

void material_internal::set_param_array(int idx, const param_array &a) { set_param_array(idx, proxy<param_array>(a)); }

void material_internal::set_param_array(int idx, const proxy<param_array> &p)
{
    if (idx < 0 || idx >= static_cast<int>(params.size()))
        return;
    param &target = params[static_cast<std::size_t>(idx)];
    // apply_param() tests the value first, so a value left here would hide the array.
    target.value.free();
    target.array = p;
}

int material_internal::get_texture_idx(const char *semantics) const
{
    if (!semantics)
        return -1;
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (textures[i].semantics == semantics)
            return static_cast<int>(i);
    return -1;
}

void material_internal::set_texture(const char *semantics, const texture_proxy &t)
{
    if (!semantics || !*semantics)
        return;
    // Swapping the texture in an existing slot keeps its index, so the maps stay right; only a new
    // slot marks them stale.
    const int idx = get_texture_idx(semantics);
    if (idx >= 0) {
        textures[static_cast<std::size_t>(idx)].proxy = t;
        return;
    }
    textures.push_back({semantics, t});
    maps_dirty = true;
}

void material_internal::set_texture(const char *semantics, const texture_internal &t)
{
    set_texture(semantics, texture_proxy(t));
}

void material_internal::update_passes_maps()
{
    // The material's flag stands for a new texture slot, a pass's flag for a new, copied or
    // reshaded pass.
    if (!maps_dirty) {
        bool any = false;
        for (const pass &p : passes)
            any = any || p.maps_dirty;
        if (!any)
            return;
    }
    if (passes.empty())
        return;

    // Parameters the shaders declare and the material lacks: single values first, with
    // the declared defaults, then arrays of zero vectors.
    struct single {
        std::string name;
        zuk_math::vec4 value;
    };
    struct array {
        std::string name;
        int size;
    };
    std::vector<single> singles;
    std::vector<array> arrays;
    // Also searches what was gathered so far, so a uniform declared by two passes is added once,
    // with the default of the first.
    auto known = [&](const std::string &uniform) {
        for (const param &p : params)
            if (p.name == uniform)
                return true;
        for (const single &s : singles)
            if (s.name == uniform)
                return true;
        for (const array &a : arrays)
            if (a.name == uniform)
                return true;
        return false;
    };
    for (const pass &p : passes) {
        const shared_shader *s = p.shader.get();
        if (!s)
            continue;
        for (const shared_shader::uniform_record &record : s->uniforms) {
            if (known(record.name))
                continue;
            const int program_uniforms = static_cast<int>(s->shader.uniforms.size());
            const int size = record.index >= 0 && record.index < program_uniforms
                                 ? s->shader.uniforms[static_cast<std::size_t>(record.index)].array_size
                                 : 0;
            // An array size of 4 gives four zero vectors; 0, 1 or an index outside the program's
            // uniforms gives a single value.
            if (size < 2)
                singles.push_back({record.name, record.default_value});
            else
                arrays.push_back({record.name, size});
        }
    }
    for (const single &s : singles)
        params.push_back({s.name, proxy<zuk_math::vec4>(s.value), {}});
    for (const array &a : arrays)
        params.push_back({a.name, {}, proxy<param_array>(param_array(static_cast<std::size_t>(a.size)))});

    // Textures for every sampler semantics, in byte order.
    std::set<std::string> semantics;
    for (const pass &p : passes)
        if (const shared_shader *s = p.shader.get())
            for (const std::string &name : s->samplers)
                if (!name.empty())
                    semantics.insert(name);
    // The new slots are empty; until set_texture() fills them, set() binds placeholders for them.
    for (const std::string &name : semantics)
        if (get_texture_idx(name.c_str()) < 0)
            textures.push_back({name, texture_proxy()});

    // The maps store positions in both lists, so this waits until the additions are done. All
    // passes are rebuilt even if only one was stale.
    for (pass &p : passes)
        p.update_maps(*this);
    for (pass &p : passes)
        p.maps_dirty = false;
    maps_dirty = false;
}

void material_internal::apply_param(const shader_internal &shader, int uniform, const param &p) const
{
    shader_internal &s = const_cast<shader_internal &>(shader);
    if (!p.value.empty()) {
        const zuk_math::vec4 &v = *p.value;
        s.set_uniform_value(uniform, v.x, v.y, v.z, v.w);
    } else if (!p.array.empty() && !p.array->empty()) {
        s.set_uniform4_array(uniform, p.array->data(), static_cast<int>(p.array->size()));
    } else {
        // With neither a value nor a filled array the uniform is set to zeros rather than left at
        // whatever it held.
        s.set_uniform_value(uniform, 0, 0, 0, 0);
    }
}

void material_internal::set(const char *pass_name)
{
    if (!pass_name)
        return;
    // A pass still bound is undone first, so its blend, write and texture settings do not leak
    // into this one.
    if (current_pass != -1)
        unset();
    current_pass = get_pass_idx(pass_name);
    if (current_pass == -1)
        return;
    // Needed before the maps are read: a pass just added or given another shader has none yet.
    update_passes_maps();
    pass &p = passes[static_cast<std::size_t>(current_pass)];

    p.shader.set();
    for (std::size_t i = 0; i < p.uniform_map.size(); ++i) {
        const int k = p.uniform_map[i];
        if (k >= 0 && k < static_cast<int>(params.size()))
            apply_param(p.shader, static_cast<int>(i), params[static_cast<std::size_t>(k)]);
    }
    // Comes after the material's parameters so that the pass's own values win on the same uniform.
    for (const pass_param &pp : p.pass_params)
        p.shader.set_uniform_value(pp.uniform, pp.value.x, pp.value.y, pp.value.z, pp.value.w);

    zuk_render::render_state &state = zuk_render::get_current_state();
    copy_pass_state(p, state);

    for (std::size_t i = 0; i < p.sampler_map.size(); ++i) {
        const int e = p.sampler_map[i];
        if (e < 0 || e >= static_cast<int>(textures.size()))
            continue;
        const int layer = static_cast<int>(i);
        const texture_slot &slot = textures[static_cast<std::size_t>(e)];
        // There are two kinds of missing texture: nothing was put in the slot, or the texture
        // there has no payload or handle. Both log a warning and get the placeholder.
        if (slot.proxy.empty()) {
            zuk_log::warning_ostream() << "invalid texture proxy for semantics '" << slot_semantics(p.shader, layer)
                                       << "' in material '" << name << "\n";
            bind_placeholder(p, layer);
        } else if (slot.proxy->empty() || slot.proxy->get_handle() < 0) {
            if (layer < zuk_render::max_texture_layers)
                state.textures[layer] = -1;
            zuk_log::warning_ostream() << "invalid texture for semantics '" << slot_semantics(p.shader, layer)
                                       << "' in material '" << name << "\n";
            bind_placeholder(p, layer);
        } else {
            // The texture remembers this layer; unset() asks it for the layer to clear the
            // binding.
            slot.proxy->set(static_cast<unsigned>(layer));
        }
    }
}

void material_internal::bind_placeholder(const pass &p, int layer) const
{
    bool cube = false;
    // The shader decides the shape: a cube sampler at this layer needs a cube texture, and a flat
    // one would not fit it.
    if (const shared_shader *s = p.shader.get())
        for (const zuk_render::uniform &u : s->shader.uniforms)
            if (u.type == zuk_render::uniform_type::sampler_cube && s->shader.get_sampler_idx(u.name.c_str()) == layer)
                cube = true;
    placeholders &made = get_placeholders();
    // A missing texture blinks: red and white in turns of 200 ms.
    const bool white = (platform::milliseconds() / 200) % 2 != 0;
    // At 1000 ms, 1000 / 200 = 5 is odd, so white is chosen; at 1200 ms, 6 is even, so red is.
    texture_internal &chosen = cube ? (white ? made.white_cube : made.red_cube) : (white ? made.white : made.red);
    chosen.set(static_cast<unsigned>(layer));
}

void material_internal::unset()
{
    if (current_pass == -1)
        return;
    // Reads the pass by index, so the list of passes must stay as it was at set().
    const pass &p = passes[static_cast<std::size_t>(current_pass)];
    zuk_render::render_state &state = zuk_render::get_current_state();
    state.shader = -1;
    state.uniform_buffer = -1;
    // Goes to fixed defaults, not to what was set before: blending off, depth and colour writes
    // on. Of these three, only the ones this pass moved away from the default are touched.
    if (p.blend)
        state.blend = 0;
    if (!p.depth_write)
        state.depth_write = true;
    if (!p.color_write)
        state.color_write = true;
    for (int e : p.sampler_map) {
        if (e < 0 || e >= static_cast<int>(textures.size()))
            continue;
        const texture_proxy &t = textures[static_cast<std::size_t>(e)].proxy;
        if (t.empty() || t->empty() || t->get_handle() < 0)
            continue;
        const int layer = t->get_last_layer();
        if (layer >= 0 && layer < zuk_render::max_texture_layers)
            state.textures[layer] = -1;
    }
    current_pass = -1;
}

void material_internal::invalidate_skeleton(const zuk_render::skeleton *s)
{
    for (pass &p : passes) {
        shared_shader *payload = p.shader.get();
        if (!payload)
            continue;
        // Shaders remember by address whose bones they last uploaded. When other bones are placed
        // at the same address, the comparison alone would see no change, so a match is cleared.
        // Entries for other skeletons stay.
        if (payload->last_bones_pos == s)
            payload->last_bones_pos = nullptr;
        if (payload->last_bones_rot == s)
            payload->last_bones_rot = nullptr;
        if (payload->bones_textures) {
            if (payload->bones_textures->last_positions == s)
                payload->bones_textures->last_positions = nullptr;
            if (payload->bones_textures->last_rotations == s)
                payload->bones_textures->last_rotations = nullptr;
        }
    }
}

void set_shared_param(material_internal &material, const char *name, const zuk_math::vec4 &value)
{
    // An unknown name gives -1, which set_param() ignores.
    material.set_param(material.get_param_idx(name), proxy<zuk_math::vec4>(value));
}

void release_placeholder_textures()
{
    placeholders *&made = made_placeholders();
    delete made;
    // Clearing the pointer is what lets get_placeholders() build a new set; a second release then
    // deletes null, which does nothing.
    made = nullptr;
}

} // namespace zuk_scene
