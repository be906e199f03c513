// NUT textures as the renderer reads them: a file by name into the shared cache, the
// unshared loader, and the blob registered directly with an anisotropy. Drawn on the
// capturing back end.

#include "containers/shared_textures.h"
#include "fuzz/fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    test_support::capturing_render_api &api = fuzz::render_api();
    fuzz::memory_provider files;
    fuzz::current_provider current(files);

    files.add("model/tex.nut", std::string(reinterpret_cast<const char *>(data), size));
    const uint32_t id = renderer::load_shared_texture("model/tex.nut");
    renderer::get_shared_texture(id).get_handle();
    renderer::load_nut_texture("model/tex.nut").get_handle();
    renderer::add_shared_texture(data, size, 4);
    renderer::clear_shared_textures();
    api.clear_calls();
    return 0;
}
