/*
 * Collects the textures, size and sample count a render target should have and puts off building
 * it. The setters store these and raise `changed` only when a handle, side or sample count
 * differs; bind then builds the target, removes the old one and records the result as the
 * viewport's target in the current state, which get_current reads back.
 */
#include "engine/render/fbo.h"

#include "engine/log/log.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/texture.h"

#include <algorithm>

namespace zuk_render {

void fbo::set_color_target(const texture &color, int sample_count)
{
    set_color_target(color, cubemap_side::whole, 0, sample_count);
}

void fbo::set_color_target(const texture &color, cubemap_side side, int attachment, int sample_count)
{
    render_api_interface *api = get_render_api();
    const unsigned max_attachments = std::min<unsigned>(api->get_max_target_attachments(), max_target_attachments);
    if (max_attachments == 0)
        return;
    if (attachment < 0 || static_cast<unsigned>(attachment) >= max_attachments) {
        zuk_log::get_log() << "Unable to set colour target: attachment " << attachment << " out of range\n";
        return;
    }
    sample_count = std::min(sample_count, static_cast<int>(std::min(api->get_max_target_msaa(), 1024u)));
    const std::size_t slot = static_cast<std::size_t>(attachment);
    if (color_textures.size() <= slot) {
        // Slots skipped over hold -1, no texture: setting attachment 2 first leaves 0 and 1 at -1.
        color_textures.resize(slot + 1, -1);
        color_sides.resize(slot + 1, cubemap_side::whole);
    }
    if (color_textures[slot] == color.handle && color_sides[slot] == side && samples == sample_count)
        return;
    color_textures[slot] = color.handle;
    color_sides[slot] = side;
    samples = sample_count;
    if (color.handle >= 0) {
        width = static_cast<int>(color.width);
        height = static_cast<int>(color.height);
    }
    changed = true;
}

void fbo::set_depth_target(const texture &depth)
{
    if (depth_texture == depth.handle)
        return;
    depth_texture = depth.handle;
    if (depth.handle >= 0) {
        width = static_cast<int>(depth.width);
        height = static_cast<int>(depth.height);
    }
    changed = true;
}

void fbo::bind()
{
    render_api_interface *api = get_render_api();
    viewport_state &viewport = get_current_state().viewport;
    // The target being left is resolved before another takes over; rebinding the same one skips
    // this.
    if (viewport.target >= 0 && viewport.target != target)
        api->resolve_target(viewport.target);
    if (!changed) {
        viewport.target = target;
        return;
    }
    // Callers can write color_textures directly, so the sides are brought to its length before
    // both arrays go out with one count.
    color_sides.resize(color_textures.size(), cubemap_side::whole);
    const int count = static_cast<int>(std::min<std::size_t>(color_textures.size(), max_target_attachments));
    const int created = api->create_target(width, height, samples, color_textures.data(), color_sides.data(), count,
                                           depth_texture);
    if (target >= 0) {
        // Still bound, the old target was not resolved above, so that happens here before its
        // removal.
        if (viewport.target == target)
            api->resolve_target(target);
        api->remove_target(target);
    }
    target = created;
    changed = false;
    viewport.target = target;
}

fbo fbo::get_current()
{
    // Only the handle is filled in and `changed` stays false, so binding this copy switches back
    // without building anything.
    fbo current;
    current.target = get_current_state().viewport.target;
    return current;
}

} // namespace zuk_render
