/*
 * Finds an animation by mesh and id, then changes the layer that plays it. The setters go through
 * find or handle, whose null answer turns a call for a missing mesh or animation into no action.
 */
#include "renderer/aircraft_anims.h"

#include <cmath>
#include <limits>

namespace renderer::aircraft_anims {

const fhm_mesh::anim_info *find(const fhm_mesh &model, int mesh, uint32_t anim)
{
    if (mesh < 0 || static_cast<size_t>(mesh) >= model.meshes.size())
        return nullptr;
    const auto &ids = model.meshes[static_cast<size_t>(mesh)].animation_ids;
    const auto found = ids.find(anim);
    return found == ids.end() ? nullptr : &found->second;
}

bool has(const fhm_mesh &model, int mesh, uint32_t anim) { return find(model, mesh, anim) != nullptr; }

zuk_scene::animation *handle(fhm_mesh &model, int mesh, uint32_t anim)
{
    const fhm_mesh::anim_info *info = find(model, mesh, anim);
    if (!info)
        return nullptr;
    // An absent layer answers with the process-wide empty proxy, which must stay empty.
    zuk_scene::animation_proxy &layer = model.meshes[static_cast<size_t>(mesh)].mesh.get_anim(info->layer);
    return layer.empty() ? nullptr : layer.get();
}

void set_speed(fhm_mesh &model, int mesh, uint32_t anim, float speed)
{
    if (zuk_scene::animation *a = handle(model, mesh, anim))
        a->speed = speed;
}

void set_weight(fhm_mesh &model, int mesh, uint32_t anim, float weight)
{
    if (zuk_scene::animation *a = handle(model, mesh, anim))
        a->weight = weight;
}

void drive(fhm_mesh &model, int mesh, uint32_t anim, float target)
{
    // At 0.2 with target 1 the speed is 4; past the target it turns negative. The speed is set
    // from the present distance, so it needs repeated calls to settle.
    if (zuk_scene::animation *a = handle(model, mesh, anim))
        a->speed = (target - model.get_relative_anim_time(mesh, anim)) * 5.0f;
}

void set_fraction(fhm_mesh &model, int mesh, uint32_t anim, float fraction)
{
    const fhm_mesh::anim_info *info = find(model, mesh, anim);
    if (info)
        model.meshes[static_cast<size_t>(mesh)].mesh.set_anim_time(whole_ms(fraction * info->duration), info->layer);
}

uint32_t whole_ms(float time)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(time > 0))
        return 0;
    // This is 2^32, the first float too large for uint32_t; casting it would be undefined
    // behaviour.
    if (time >= 4294967296.0f)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(time);
}

} // namespace renderer::aircraft_anims
