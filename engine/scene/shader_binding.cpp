/*
 * Binding a scene shader for a draw starts in set(), which selects the program in the render state
 * and then turns the payload's predefined records into uniform uploads or texture bindings, using
 * the current camera, model transform, viewport and skeleton. Those must therefore be current
 * before set() runs. Bone data wanted as a texture goes through a process-wide writer that renders
 * into it in passes of 17 texels and then restores the pass settings and viewport it changed.
 * Material uniforms take a separate path: a name is looked up once for an index into the payload's
 * own records, and the setters map that index to the program's uniform.
 */
#include "engine/scene/shader_binding.h"

#include "engine/memory/tmp_buffer.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/skeleton.h"
#include "engine/scene/camera.h"
#include "engine/scene/shader_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zuk_scene {
namespace {

// The uploads below pass the address of the first component and a float count, so an array must be
// tightly packed: one padding float per vec3 would shift the values from the second bone on.
static_assert(sizeof(zuk_math::vec3) == 3 * sizeof(float), "vec3 uploads as three floats");
static_assert(sizeof(zuk_math::quat) == 4 * sizeof(float), "quat uploads as four floats");
static_assert(sizeof(zuk_math::vec4) == 4 * sizeof(float), "vec4 uploads as four floats");

const zuk_render::skeleton *current_skeleton = nullptr;

// Taking &v[0] of an empty vector is undefined, so an empty list yields null, which the uniform
// uploads test for before calling the API.
const float *floats_of(const std::vector<zuk_math::vec3> &v) { return v.empty() ? nullptr : &v[0].x; }
const float *floats_of(const std::vector<zuk_math::quat> &v) { return v.empty() ? nullptr : &v[0].x; }

// The bind rotation of a bone, identity beyond the list (or without one).
zuk_math::quat bind_rotation(const zuk_render::skeleton &s, int i)
{
    // The list may be shorter than the skeleton: with 3 bind rotations, bone 5 gets the default
    // quaternion. Negative indices are not checked.
    return i < static_cast<int>(s.bind_rotations.size()) ? s.bind_rotations[i].rot : zuk_math::quat();
}

// T_i = P_i + R_i(-B_i): where bone i moves its bind-pose points' origin.
void bone_position_transforms(const zuk_render::skeleton &s, bool with_bind_rotations, float *out)
{
    // The caller supplies room for three floats per bone, and world_positions and world_rotations
    // must cover the whole bone count because they are indexed unchecked.
    for (int i = 0; i < s.get_bones_count(); ++i) {
        zuk_math::quat r = s.world_rotations[i];
        if (with_bind_rotations && !s.bind_rotations.empty())
            r = r * bind_rotation(s, i).conjugate();
        // With P = (5, 0, 0), B = (2, 0, 0) and no rotation, T is (3, 0, 0), so a shader that
        // computes T + R * v puts the bind-pose point (2, 0, 0) at (5, 0, 0), right on the moved
        // bone.
        const zuk_math::vec3 t = s.world_positions[i] + r.rotate(-s.get_bone_original_pos(i));
        out[i * 3] = t.x;
        out[i * 3 + 1] = t.y;
        out[i * 3 + 2] = t.z;
    }
}

void bone_rotation_transforms(const zuk_render::skeleton &s, float *out)
{
    for (int i = 0; i < s.get_bones_count(); ++i) {
        // The conjugate takes the bind rotation out first, so a bone still in its bind orientation
        // yields no rotation at all.
        const zuk_math::quat q = s.world_rotations[i] * bind_rotation(s, i).conjugate();
        std::memcpy(out + i * 4, &q.x, sizeof(float) * 4);
    }
}

// The transform of the model being drawn; the identity before any.
const transform &current_model()
{
    const transform *current = get_current_transform();
    return current ? *current : transform::get_identity();
}

// A point given in world space, in the space a record asks for.
zuk_math::vec3 in_record_space(const transform &model, int kind, const zuk_math::vec3 &v)
{
    // The full inverse removes the model's position, rotation and scale, whereas the local_rot
    // case below undoes the rotation alone and leaves offset and scale in the result.
    if (kind == transform_local)
        return model.inverse_transform(v);
    if (kind == transform_local_rot)
        return model.rot.conjugate().rotate(v);
    return v;
}

} // namespace

const zuk_render::skeleton *get_current_skeleton() { return current_skeleton; }
void set_current_skeleton(const zuk_render::skeleton *skeleton) { current_skeleton = skeleton; }

// ---- shader_internal: per-draw binding ------------------------------------------

shader_internal::~shader_internal() { unload(); }

void shader_internal::set()
{
    // Without a payload the render state stays as it was, including whichever shader was selected
    // before.
    shared_shader *payload = get();
    if (!payload)
        return;
    const zuk_render::shader &program = payload->shader;
    zuk_render::render_state &state = zuk_render::get_current_state();
    state.shader = program.program;
    state.uniform_buffer = program.uniform_buffer;

    zuk_render::render_api_interface *api = zuk_render::get_render_api();
    camera &eye = get_camera();
    const transform &model = current_model();
    const zuk_render::skeleton *bones = current_skeleton;
    const int uniforms_count = static_cast<int>(program.uniforms.size());
    const int bone_count = bones ? bones->get_bones_count() : 0;
    const int ub = program.uniform_buffer;

    auto upload4 = [&](int u, const zuk_math::vec4 &v) {
        // A record's index is -1 when the program has no uniform of the declared name, so such
        // records pass through here without an upload.
        if (u >= 0 && u < uniforms_count)
            api->set_uniform(ub, u, &v.x, 4);
    };
    // This indexes unchecked, so callers evaluate it only after testing u against uniforms_count.
    auto array_size = [&](int u) { return program.uniforms[static_cast<std::size_t>(u)].array_size; };

    for (const shared_shader::predefined_record &record : payload->predefined) {
        const int u = record.index;
        switch (record.semantic) {
        case semantic_camera_pos: upload4(u, {in_record_space(model, record.transform, eye.get_pos()), 0}); break;
        case semantic_camera_rot: {
            const zuk_math::quat &r = eye.get_rot();
            upload4(u, {r.x, r.y, r.z, r.w});
            break;
        }
        case semantic_camera_dir:
            // A direction has no position, so local and local_rot both come down to undoing the
            // model's rotation.
            upload4(u, {record.transform == transform_none ? eye.get_dir() : model.rot.conjugate().rotate(eye.get_dir()),
                        0});
            break;
        case semantic_viewport: {
            const zuk_render::viewport_state &vp = state.viewport;
            upload4(u, {float(vp.x), float(vp.y), float(vp.width), float(vp.height)});
            break;
        }
        case semantic_model_pos: upload4(u, {model.pos, 0}); break;
        case semantic_model_rot: upload4(u, {model.rot.x, model.rot.y, model.rot.z, model.rot.w}); break;
        case semantic_model_scale: upload4(u, {model.scale, 0}); break;

        case semantic_bones_pos:
            if (bones && bones != payload->last_bones_pos) {
                const float *values = floats_of(bones->world_positions);
                // The smaller of the two sizes wins: 60 bones against an array of 50 upload 50 * 3
                // = 150 floats, and the remaining bones are dropped.
                if (values && u >= 0 && u < uniforms_count)
                    api->set_uniform(ub, u, values, std::min(bone_count, array_size(u)) * 3);
                payload->last_bones_pos = bones;
            }
            break;
        case semantic_bones_pos_transform:
            if (bones && bones != payload->last_bones_pos) {
                zuk_memory::tmp_buffer_ref buffer(static_cast<std::size_t>(bone_count) * 3 * sizeof(float));
                auto *values = static_cast<float *>(buffer.get_data());
                if (values) {
                    bone_position_transforms(*bones, true, values);
                    if (u >= 0 && u < uniforms_count)
                        api->set_uniform(ub, u, values, std::min(bone_count, array_size(u)) * 3);
                }
                payload->last_bones_pos = bones;
            }
            break;
        case semantic_bones_rot:
            if (bones && bones != payload->last_bones_rot) {
                const float *values = floats_of(bones->world_rotations);
                // Rotations go up as four floats per bone and only into the types
                // is_vector_uniform accepts, the same test the array setter applies.
                if (values && u >= 0 && u < uniforms_count && is_vector_uniform(program.uniforms[u].type))
                    api->set_uniform(ub, u, values, std::min(bone_count, array_size(u)) * 4);
                payload->last_bones_rot = bones;
            }
            break;
        case semantic_bones_rot_transform:
            if (bones && bones != payload->last_bones_rot) {
                zuk_memory::tmp_buffer_ref buffer(static_cast<std::size_t>(bone_count) * 4 * sizeof(float));
                auto *values = static_cast<float *>(buffer.get_data());
                if (values) {
                    bone_rotation_transforms(*bones, values);
                    if (u >= 0 && u < uniforms_count && is_vector_uniform(program.uniforms[u].type))
                        api->set_uniform(ub, u, values, std::min(bone_count, array_size(u)) * 4);
                }
                payload->last_bones_rot = bones;
            }
            break;

        case semantic_bones_pos_texture:
        case semantic_bones_pos_transform_texture:
        case semantic_bones_rot_texture: {
            if (!payload->bones_textures)
                payload->bones_textures = new bones_texture_pair;
            bones_texture_pair &pair = *payload->bones_textures;
            const bool rotations = record.semantic == semantic_bones_rot_texture;
            // This is a reference to the pointer inside the pair, so the assignment after the
            // write updates the field itself. Plain positions and position transforms share one
            // texture and therefore one such field.
            const zuk_render::skeleton *&last = rotations ? pair.last_rotations : pair.last_positions;
            const zuk_render::texture &texture = rotations ? pair.rotations : pair.positions;
            if (bones && bones != last && bone_count > 0) {
                if (rotations) {
                    shader_data_texture::get().write(texture, floats_of(bones->world_rotations), bone_count, 4);
                } else if (record.semantic == semantic_bones_pos_texture) {
                    shader_data_texture::get().write(texture, floats_of(bones->world_positions), bone_count, 3);
                } else {
                    zuk_memory::tmp_buffer_ref buffer(static_cast<std::size_t>(bone_count) * 3 * sizeof(float));
                    auto *values = static_cast<float *>(buffer.get_data());
                    bone_position_transforms(*bones, false, values);
                    shader_data_texture::get().write(texture, values, bone_count, 3);
                }
                last = bones;
            }
            // For texture semantics u is a sampler slot, not a uniform index. The handle is bound
            // on each call, even when the texture's contents were left as they were, because other
            // draws may have used the slot since.
            if (u >= 0 && u < zuk_render::max_texture_layers)
                state.textures[u] = texture.handle;
            break;
        }
        default: break;
        }
    }
    // The writer's passes replaced them.
    state.shader = program.program;
    state.uniform_buffer = program.uniform_buffer;
}

void shader_internal::unload()
{
    // Whether this releases the cache's last shader is read from the held entry's table
    // before letting go: the manager itself may already be gone during exit, and then
    // nothing is released on the GPU.
    bool last_shader = false;
    // One reference and one name left in the table mean that letting go of this handle empties the
    // cache, so the writer's GPU objects can go with it.
    if (!ref.empty() && ref.table->owner)
        last_shader = ref.get_ref_count() == 1 && ref.table->names_count() == 1;
    release();
    shader_data_texture &writer = shader_data_texture::get();
    if (last_shader && writer.is_ready())
        writer.release();
}

int shader_internal::get_texture_slot(const char *semantics) const
{
    const shared_shader *payload = get();
    if (!payload || !semantics)
        return -1;
    const auto &samplers = payload->samplers;
    // The position in the list is the texture slot, since loading stores a sampler's semantics at
    // the sampler's index in the program.
    const auto it = std::find(samplers.begin(), samplers.end(), semantics);
    return it == samplers.end() ? -1 : static_cast<int>(it - samplers.begin());
}

int shader_internal::get_texture_slots_count() const
{
    // Gaps count too: samplers declared for slots 0 and 2 make this 3, with an empty name in slot
    // 1.
    return get() ? static_cast<int>(get()->samplers.size()) : 0;
}

int shader_internal::get_uniform_idx(const char *name) const
{
    const shared_shader *payload = get();
    if (!payload || !name)
        return -1;
    const auto &records = payload->uniforms;
    // The result indexes the description's records, not the program's uniforms, and is what the
    // setters below expect. If a name was declared twice, the first record is found.
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int shader_internal::get_uniforms_count() const { return get() ? static_cast<int>(get()->uniforms.size()) : 0; }

const std::string &shader_internal::get_uniform_name(int idx) const
{
    const shared_shader *payload = get();
    // An invalid index yields the shared empty string, so a reference can be returned in every
    // case. A valid one refers into the payload and lasts no longer than its record.
    if (!payload || idx < 0 || idx >= static_cast<int>(payload->uniforms.size()))
        return get_empty_string();
    return payload->uniforms[static_cast<std::size_t>(idx)].name;
}

void shader_internal::set_uniform_value(int idx, float x, float y, float z, float w)
{
    const shared_shader *payload = get();
    if (!payload || idx < 0 || idx >= static_cast<int>(payload->uniforms.size()))
        return;
    const shared_shader::uniform_record &record = payload->uniforms[static_cast<std::size_t>(idx)];
    if (record.index < 0)
        return;
    // The conversion uses the model transform current at this call, so a value in local space has
    // to be set again after the model moves. w passes through unchanged.
    const zuk_math::vec3 v = in_record_space(current_model(), record.transform, {x, y, z});
    const zuk_render::shader &program = payload->shader;
    if (record.index < static_cast<int>(program.uniforms.size())) {
        const float values[4] = {v.x, v.y, v.z, w};
        zuk_render::get_render_api()->set_uniform(program.uniform_buffer, record.index, values, 4);
    }
}

void shader_internal::set_uniform4_array(int idx, const zuk_math::vec4 *values, int count)
{
    const shared_shader *payload = get();
    // Array values are uploaded as given: the record's transform kind, which the single-value
    // setter applies, plays no part here.
    if (!payload || !values || count <= 0 || idx < 0 || idx >= static_cast<int>(payload->uniforms.size()))
        return;
    const int u = payload->uniforms[static_cast<std::size_t>(idx)].index;
    const zuk_render::shader &program = payload->shader;
    if (u < 0 || u >= static_cast<int>(program.uniforms.size()))
        return;
    const zuk_render::uniform &uniform = program.uniforms[static_cast<std::size_t>(u)];
    if (!is_vector_uniform(uniform.type))
        return;
    // Ten values for an array of 8 upload 8 vectors, which is 32 floats.
    const int n = std::min(count, uniform.array_size);
    if (n > 0)
        zuk_render::get_render_api()->set_uniform(program.uniform_buffer, u, &values[0].x, n * 4);
}

// ---- the bone-data writer --------------------------------------------------------

// The loader prepares the writer when a description asks for a bone-data texture.
void prepare_bone_data_writer() { shader_data_texture::get().init(); }

shader_data_texture &shader_data_texture::get()
{
    // Never destroyed: shader handles released during exit may still reach it.
    static shader_data_texture *writer = new shader_data_texture;
    return *writer;
}

void shader_data_texture::init()
{
    if (is_ready())
        return;
    char vertex[128], fragment3[160], fragment4[160];
    // The varying runs from 0 to 17 across the viewport, and fragments are sampled at texel
    // centres: texel 3 sees 3.5, which int() cuts to array element 3. The viewport must stay
    // exactly values_per_pass wide for this to hold.
    std::snprintf(vertex, sizeof(vertex),
                  "varying float idx;void main(){idx=gl_MultiTexCoord0.x*%d.0;gl_Position=gl_Vertex;}",
                  values_per_pass);
    const char *fragment = "uniform vec%d data[%d];varying float idx;void main(){gl_FragColor=vec4(data[int(idx)]%s);}";
    // The vec3 variant appends a zero to complete the vec4 colour; the vec4 variant needs nothing
    // appended.
    std::snprintf(fragment3, sizeof(fragment3), fragment, 3, values_per_pass, ",0.0");
    std::snprintf(fragment4, sizeof(fragment4), fragment, 4, values_per_pass, "");
    program3.add_program(0, vertex);
    program3.add_program(1, fragment3);
    program4.add_program(0, vertex);
    program4.add_program(1, fragment4);
    // Both programs declare data as their one uniform, so the index found in program3 serves
    // program4 as well.
    data_idx = program3.get_uniform_idx("data");
    init_screen_quad(quad);
}

void shader_data_texture::write(const zuk_render::texture &texture, const float *values, int count, int dimension)
{
    zuk_render::render_state &state = zuk_render::get_current_state();
    // Remembered before the writer's own target is bound, so that the caller's target can be bound
    // again at the end.
    zuk_render::fbo previous = zuk_render::fbo::get_current();
    target.set_color_target(texture, 1);
    target.bind();

    const zuk_render::viewport_state saved_viewport = state.viewport;
    state.viewport.scissor_enabled = 0;
    const zuk_render::render_state saved = state;
    // Default pass settings replace the caller's, since blending, a depth test or a colour mask
    // left on would alter or discard the written values.
    copy_pass_state(zuk_render::render_state(), state);

    const zuk_render::shader &program = dimension == 4 ? program4 : program3;
    zuk_render::render_api_interface *api = zuk_render::get_render_api();
    // For 40 values the offsets are 0, 17 and 34 with chunks of 17, 17 and 6. The last viewport
    // still spans 17 texels, and what lies beyond a 40-texel texture is clipped.
    for (int offset = 0; offset < count; offset += values_per_pass) {
        const int chunk = std::min(values_per_pass, count - offset);
        if (values && data_idx >= 0 && data_idx < static_cast<int>(program.uniforms.size())) {
            const zuk_render::uniform &data = program.uniforms[static_cast<std::size_t>(data_idx)];
            if (dimension != 4 || is_vector_uniform(data.type))
                api->set_uniform(program.uniform_buffer, data_idx, values,
                                 std::min(chunk, data.array_size) * dimension);
        }
        state.shader = program.program;
        state.uniform_buffer = program.uniform_buffer;
        quad.bind();
        state.viewport.x = offset;
        state.viewport.y = 0;
        state.viewport.width = values_per_pass;
        state.viewport.height = 1;
        zuk_render::vbo::draw(0, quad.vertex_count, zuk_render::element_type::triangle_strip, 1);
        // The state must not go on naming the writer's buffers and programs. set() reselects its
        // shader afterwards but not the vertex and index buffers, so a mesh has to be bound after
        // set().
        state.vertex_buffer = state.index_buffer = -1;
        state.shader = state.uniform_buffer = -1;
        if (values)
            values += values_per_pass * dimension;
    }

    copy_pass_state(saved, state);
    if (state.viewport.target >= 0) {
        // The written target is resolved while the state still names it, before the previous one
        // is bound.
        api->resolve_target(state.viewport.target);
        state.viewport.target = -1;
    }
    previous.bind();
    // The target must not keep referring to the written texture.
    target.set_color_target(zuk_render::texture(), 1);

    const int bound_target = state.viewport.target;
    // copy_pass_state leaves the viewport alone, so the rectangle is put back by hand; a viewport
    // record handled later in the same set() reads it.
    state.viewport.x = saved_viewport.x;
    state.viewport.y = saved_viewport.y;
    state.viewport.width = saved_viewport.width;
    state.viewport.height = saved_viewport.height;
    // Scissoring was turned off for the passes, so a caller that had it off needs nothing
    // restored.
    if (saved_viewport.scissor_enabled) {
        state.viewport.scissor_x = saved_viewport.scissor_x;
        state.viewport.scissor_y = saved_viewport.scissor_y;
        state.viewport.scissor_width = saved_viewport.scissor_width;
        state.viewport.scissor_height = saved_viewport.scissor_height;
        state.viewport.scissor_enabled = saved_viewport.scissor_enabled;
    }
    state.viewport.target = bound_target;
}

void shader_data_texture::release()
{
    program3.release();
    program4.release();
    quad.release();
    if (target.target >= 0) {
        zuk_render::get_render_api()->remove_target(target.target);
        zuk_render::render_state &state = zuk_render::get_current_state();
        // The render state must not keep the id of a target that has just been removed.
        if (state.viewport.target == target.target)
            state.viewport.target = -1;
    }
    target = zuk_render::fbo();
    data_idx = -1;
}

// ---- small utilities -------------------------------------------------------------

void init_screen_quad(zuk_render::vbo &quad)
{
    // A vertex is 16 bytes: x, y at byte 0 and s, t at byte 8. s grows from 0 on the left edge to
    // 1 on the right, which is what the writer's vertex program scales into an array index.
    const float vertices[16] = {1, -1, 1, 0, 1, 1, 1, 1, -1, -1, 0, 0, -1, 1, 0, 1};
    quad.set_vertex_data(vertices, 16, 4);
    quad.set_vertex_pos(0, 2);
    quad.set_tc(0, 8, 2);
}

void tags::add(const char *name)
{
    // Offsets are 16 bits wide, so a name may start at 65535 at the latest; later ones are dropped
    // silently. Only the start is limited, not the end.
    if (!name || names.size() > UINT16_MAX)
        return;
    offsets.push_back(static_cast<std::uint16_t>(names.size()));
    // The terminating zero is copied too: adding "ab" and then "c" gives offsets 0 and 3 and five
    // stored bytes. A repeated name is stored and counted again.
    names.insert(names.end(), name, name + std::strlen(name) + 1);
}

bool tags::has(const char *name) const
{
    if (!name)
        return false;
    for (std::uint16_t offset : offsets)
        if (std::strcmp(names.data() + offset, name) == 0)
            return true;
    return false;
}

std::string &get_empty_string()
{
    static std::string empty;
    // The string is handed out by mutable reference, so clearing it here discards whatever an
    // earlier caller wrote into it. It also empties the string for holders of older references.
    empty.clear();
    return empty;
}

} // namespace zuk_scene
