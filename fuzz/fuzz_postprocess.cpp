// Post-process descriptions compiled the way the game renderer does: loaded by name through
// the description cache at one window size, given the game's texture and variables, compiled
// again at another size, drawn once and let go, on the capturing back end. The input is cut
// into files (fuzz::file_separator): the first is "postprocess.txt", the others "f1", "f2",
// ... for its shaders and image textures to name. Once it is let go no render object may be
// left.

#include "engine/log/warnings.h"
#include "engine/scene/material.h"
#include "engine/scene/postprocess.h"
#include "fuzz/fuzz_support.h"

#include <string>
#include <vector>

namespace {

constexpr size_t max_files = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // The files are the input's bytes: the description's load and each compile, which they
    // join, stay within it.
    const fuzz::load_check budget_check(size);
    test_support::capturing_render_api &api = fuzz::render_api();
    std::vector<std::string> pieces = fuzz::split(data, size, fuzz::file_separator);
    fuzz::memory_provider files;
    for (size_t i = 0; i < pieces.size() && i < max_files; ++i)
        files.add(i == 0 ? std::string("postprocess.txt") : "f" + std::to_string(i), std::move(pieces[i]));
    {
        fuzz::current_provider current(files);
        zuk_scene::texture_proxy curve;
        curve.create();
        const unsigned char texels[4] = {1, 2, 3, 4};
        curve->build(texels, 1, 1, zuk_render::texture_format::color_rgba);
        zuk_scene::postprocess pp;
        pp.resize(640, 480);
        if (pp.load("postprocess.txt")) {
            pp.set_texture("color_curve", curve);
            pp.set_variable("screen_radius", {1, 2, 3, 4});
            pp.set_variable("fade_color", {0, 0, 0, 1});
            pp.draw();
            pp.resize(1366, 768);
            for (const char *name : {"main_color", "main_depth", "shadows"})
                fuzz::touch(&pp.get_texture(name), sizeof(zuk_scene::texture_proxy));
            pp.draw();
        }
        pp.unload();
    }
    zuk_scene::release_placeholder_textures();
    if (!api.errors.empty())
        fuzz::fail(api.errors.front().c_str());
    if (api.alive_count() != 0)
        fuzz::fail("render objects outlived the description");
    api.clear_calls();
    // The registry keeps every distinct text; fuzzed texts would grow it without end.
    zuk_log::get_warnings_registry() = zuk_log::warnings_registry();
    return 0;
}
