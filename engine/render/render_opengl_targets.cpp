// Render targets of the OpenGL back end: framebuffer objects over textures, with
// multisampled buffers that are resolved into the textures.

#include "engine/log/log.h"
#include "engine/render/opengl_state.h"
#include "engine/render/render_opengl.h"

#include <algorithm>

namespace zuk_render {

using namespace opengl;

namespace {

// The framebuffer of the target the viewport cache says is bound.
GLuint current_framebuffer()
{
    // A cached target that is no live handle, such as -1, means the window's framebuffer.
    const target_entry *target = targets().get(cache().viewport.target);
    return target ? target->framebuffer : window_framebuffer();
}

} // namespace

// Makes or resizes the multisampled storage. A zero size or sample count frees it, and a call with
// unchanged values does nothing, so repeating it is cheap.
void opengl::multisample_record::setup(int w, int h, GLenum storage_format, int n)
{
    if (!has_multisample_targets())
        return;
    if (w == 0 || h == 0 || n == 0) {
        release();
        return;
    }
    if (w == width && h == height && n == samples && storage_format == format)
        return;
    // The renderbuffer name is kept when the size changes; only its storage is made anew.
    if (!renderbuffer)
        gl.GenRenderbuffers(1, &renderbuffer);
    gl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, n, storage_format, w, h);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // Only the name is made here. resolve_target attaches the texture to it just before copying.
    if (!resolve_framebuffer)
        gl.GenFramebuffers(1, &resolve_framebuffer);
    width = w;
    height = h;
    samples = n;
    format = storage_format;
}

void opengl::multisample_record::release()
{
    // GL names are deleted before the whole record is reset. The reset also clears the size, so a
    // later setup with the same values does not return early without a buffer.
    if (renderbuffer)
        gl.DeleteRenderbuffers(1, &renderbuffer);
    if (resolve_framebuffer)
        gl.DeleteFramebuffers(1, &resolve_framebuffer);
    *this = multisample_record{};
}

void opengl::target_entry::release()
{
    // The framebuffer goes last, after the buffers attached to it. The textures are not freed, as
    // the target holds only their handles.
    for (color_attachment &a : attachments)
        a.multisample.release();
    depth_multisample.release();
    if (framebuffer)
        gl.DeleteFramebuffers(1, &framebuffer);
    framebuffer = 0;
    attachments.clear();
}

int render_opengl::create_target(int width, int height, int samples, const int *texture_handles,
                                 const cubemap_side *sides, int count, int depth_texture)
{
    if (!load_framebuffers())
        return -1;
    // No texture list is not an error: the target may have depth alone.
    if (!texture_handles || count < 0)
        count = 0;
    if (count > max_target_attachments) {
        zuk_log::get_log() << "Render target with " << count << " colour attachments: only "
                           << max_target_attachments << " used\n";
        count = max_target_attachments;
    }
    // Below 2 samples the textures are attached directly. A request for 8 where the limit is 4
    // becomes 4, and a limit under 2 sends the target down the direct path too.
    if (samples >= 2)
        samples = std::min(samples, static_cast<int>(get_max_target_msaa()));
    const int handle = targets().take();
    target_entry *entry = targets().get(handle);
    gl.GenFramebuffers(1, &entry->framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, entry->framebuffer);
    // Slot j always stands for colour attachment j. An unknown texture handle leaves a gap instead
    // of moving the later ones up, and resolve_target relies on this when it picks the read
    // buffer.
    entry->attachments.resize(static_cast<std::size_t>(count));

    bool any_color = false;
    for (int j = 0; j < count; ++j) {
        const texture_entry *texture = textures().get(texture_handles[j]);
        if (!texture)
            continue;
        color_attachment &a = entry->attachments[static_cast<std::size_t>(j)];
        a.texture = texture_handles[j];
        a.side = sides ? sides[j] : cubemap_side::whole;
        const GLenum point = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(j);
        if (samples < 2) {
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, point, face_target(*texture, a.side), texture->name, 0);
        } else {
            // Drawing goes to a multisampled buffer of the texture's own format. The texture gets
            // the picture only when resolve_target runs.
            a.multisample.setup(width, height, texture->internal_format, samples);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, a.multisample.renderbuffer);
        }
        any_color = true;
    }

    if (const texture_entry *depth = textures().get(depth_texture)) {
        if (samples < 2) {
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth->name, 0);
        } else {
            // Multisampled depth stays in this buffer, because resolve_target copies colour only.
            entry->depth_multisample.setup(width, height, depth->internal_format, samples);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                       entry->depth_multisample.renderbuffer);
        }
        entry->depth_only = !any_color;
    }
    if (entry->depth_only) {
        // Draw and read buffers belong to each framebuffer: a depth-only one has none.
        gl.DrawBuffer(GL_NONE);
        gl.ReadBuffer(GL_NONE);
    }
    // The binding made above went past the viewport cache, so the framebuffer the cache names is
    // put back.
    gl.BindFramebuffer(GL_FRAMEBUFFER, current_framebuffer());
    return handle;
}

// Copies multisampled colour into the textures and then refreshes their mip chains. Attachments
// without multisampled buffers skip the copy but still get new mipmaps, as their level 0 was drawn
// to directly.
void render_opengl::resolve_target(int target)
{
    if (!load_framebuffers())
        return;
    target_entry *entry = targets().get(target);
    if (!entry)
        return;
    for (std::size_t i = 0; i < entry->attachments.size(); ++i) {
        const color_attachment &a = entry->attachments[i];
        const texture_entry *texture = textures().get(a.texture);
        if (!texture)
            continue;
        const multisample_record &ms = a.multisample;
        if (ms.renderbuffer && ms.resolve_framebuffer) {
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, ms.resolve_framebuffer);
            gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, face_target(*texture, a.side),
                                    texture->name, 0);
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, entry->framebuffer);
            // The copy reads from the chosen read buffer, so attachment i has to be selected. It
            // lands in attachment 0 of the resolve framebuffer, the only one used there.
            gl.ReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
            // Both rectangles are the same size because GL does not scale while resolving samples.
            gl.BlitFramebuffer(0, 0, ms.width, ms.height, 0, 0, ms.width, ms.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            // The read buffer is part of the target's framebuffer state, so it is reset while that
            // framebuffer is still bound for reading.
            gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
            // Back to what the viewport cache says is bound, for reading and drawing.
            gl.BindFramebuffer(GL_FRAMEBUFFER, current_framebuffer());
        }
        if (texture->has_mipmaps && has_generate_mipmap()) {
            // GenerateMipmap works on the bound texture, not on a name.
            bind_texture(0, a.texture);
            gl.GenerateMipmap(texture->target);
        }
    }
}

void render_opengl::remove_target(int target)
{
    if (!targets().get(target))
        return;
    state_cache &c = cache();
    // Deleting the bound framebuffer would make GL fall back to framebuffer 0 by itself. Binding
    // the window's own one first and updating the cache keeps the two in step.
    if (c.viewport.target == target) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, window_framebuffer());
        c.viewport.target = -1;
        c.depth_only = false;
    }
    targets().give_back(target);
}

} // namespace zuk_render
