#pragma once
// What the texture targets share: a scene texture loader run over the input the way the
// texture cache runs it (the whole file in a pooled buffer it may rewrite in place), once
// with a back end that takes compressed blocks and once with one that does not, so both
// the upload and the software decode are reached (the second one also lacks three-byte and
// blue-first pixels, so they are converted), inside a load as the cache opens one;
// and the checks of an accepted header.

#include "engine/memory/tmp_buffer.h"
#include "engine/render/texture_format.h"
#include "engine/scene/texture.h"
#include "fuzz/fuzz_support.h"

namespace fuzz {

// An accepted image has sides of at least 1, and its data cannot be smaller than the
// sparsest format stores the top level in (2 bits a pixel), counted without wrapping: a
// size that wrapped 64 bits shows here.
inline void check_image_size(uint64_t width, uint64_t height, uint64_t data_size)
{
    if (width == 0 || height == 0)
        fail("an image with a side of 0 was accepted");
    if (static_cast<unsigned __int128>(width) * height / 4 > data_size)
        fail("an image's data size is smaller than its sides allow (a wrapped size)");
}

inline void run_texture_loader(zuk_scene::load_function<zuk_scene::shared_texture> loader, const uint8_t *data,
                               size_t size)
{
    // The load the texture cache opens around its loaders, at the default factor.
    load_check budget_check(size);
    budget_check.run([&] {
        test_support::capturing_render_api &api = render_api();
        for (bool blocks : {true, false}) {
            for (int f = static_cast<int>(zuk_render::texture_format::dxt1); f < zuk_render::texture_format_count; ++f)
                api.supported_formats[f] = blocks;
            // The second back end takes neither three-byte nor blue-first pixels: they are converted.
            api.supported_formats[static_cast<int>(zuk_render::texture_format::color_rgb)] = blocks;
            api.supported_formats[static_cast<int>(zuk_render::texture_format::color_bgra)] = blocks;
            zuk_memory::tmp_buffer_ref file(size);
            file.copy_from(data, size);
            zuk_scene::shared_texture payload;
            loader(payload, file, "fuzz");
            payload.release();
            if (!api.errors.empty())
                fail(api.errors.front().c_str());
            if (api.alive_count() != 0)
                fail("a texture outlived its release");
            api.clear_calls();
        }
    });
}

} // namespace fuzz
