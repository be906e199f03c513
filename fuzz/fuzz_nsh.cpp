// Scene shader descriptions (.nsh) loaded through the shader cache onto the capturing back
// end, then bound for a draw. The input is cut into files (fuzz::file_separator): the first
// is "shaders/0.nsh", the one loaded, the others "shaders/1.nsh", "shaders/2.nsh", ... for
// it to include. Once the shader is released no render object may be left.

#include "engine/log/warnings.h"
#include "engine/scene/shader_internal.h"
#include "fuzz/fuzz_support.h"

#include <string>
#include <vector>

namespace {

constexpr size_t max_files = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // The files are the input's bytes: the shader's load, which they join, stays within it.
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        std::vector<std::string> pieces = fuzz::split(data, size, fuzz::file_separator);
        fuzz::memory_provider files;
        for (size_t i = 0; i < pieces.size() && i < max_files; ++i)
            files.add("shaders/" + std::to_string(i) + ".nsh", std::move(pieces[i]));
        {
            fuzz::current_provider current(files);
            zuk_scene::shader_internal shader("shaders/0.nsh");
            if (!shader.empty()) {
                shader.set();
                for (const char *semantics : {"diffuse", "normal", ""})
                    shader.get_texture_slot(semantics);
                const int uniforms = shader.get_uniforms_count();
                for (int u = 0; u < uniforms; ++u) {
                    const std::string &name = shader.get_uniform_name(u);
                    fuzz::touch(name.data(), name.size());
                    shader.set_uniform_value(u, 1, 2, 3, 4);
                    const zuk_math::vec4 values[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
                    shader.set_uniform4_array(u, values, 2);
                }
            }
            shader.unload();
        }
    });
    // Whether the load finished or stopped, nothing it made outlives it.
    test_support::capturing_render_api &api = fuzz::render_api();
    if (!api.errors.empty())
        fuzz::fail(api.errors.front().c_str());
    if (api.alive_count() != 0)
        fuzz::fail("render objects outlived every shader");
    api.clear_calls();
    // Each run starts with an empty warning list, as the program's first load does.
    zuk_log::get_warnings_registry() = zuk_log::warnings_registry();
    return 0;
}
