#pragma once
// A 2-D texture or cube map on the current back end. A plain value: copies name the
// same handle, and only release gives it back.

#include "engine/render/render_api_interface.h"

#include <cstdint>

namespace zuk_render {

// Whether `bytes` of pixels that are about to be decoded for the current back end could
// still be held once handed to it. Always, for a back end that takes them at once; for one
// that keeps them (a recording), whether they fit the loads open on this thread, and when
// they do not, the innermost load stops as a refused allocation of that size would stop it,
// with its one line: a reader asks before it decodes what it would hand over.
bool upload_fits(std::uint64_t bytes);

class texture {
public:
    // faces: six pointers (+X, -X, +Y, -Y, +Z, -Z) or null; a 2-D texture uses the
    // first. Formats the back end lacks are converted where possible; a rebuild of
    // the same size and format updates in place. False (released) on failure.
    bool build_texture(const void *const *faces, bool cube, unsigned width, unsigned height, texture_format format,
                       int mips);
    bool build_texture_2d(const void *data, unsigned width, unsigned height, texture_format format, int mips);
    // A 2-D texture whose pixels come later in bands of rows (update_rows), so a large image
    // need not exist whole: storage only, with a mip chain made when the last band arrives
    // wherever build_texture_2d would generate one.
    bool begin_texture_2d(unsigned width, unsigned height, texture_format format);
    // Rows [y, y + count) of the first level, tightly packed in `source` format (the one given
    // to begin_texture_2d); `last` makes the mip chain from the whole level.
    bool update_rows(const void *rows, unsigned y, unsigned count, texture_format source, bool last);
    // Power-of-two 2-D textures take the modes; others stay clamped; cube maps are left alone.
    void set_wrap(wrap_mode s, wrap_mode t);
    // Removes the texture and clears it from the current state's layers.
    void release();

    static int get_format_bpp(texture_format format) { return texture_format_bits(format); }

    int handle = -1;
    unsigned width = 0, height = 0;
    texture_format format = texture_format::color_rgb;
    bool cube = false;
    int anisotropy = 0;
    int min_filter = filter_linear, mag_filter = filter_linear, mip_filter = filter_linear;

private:
    bool build(const void *const *faces, bool cube, unsigned width, unsigned height, texture_format format,
               int mips, bool rows_follow);
};

} // namespace zuk_render
