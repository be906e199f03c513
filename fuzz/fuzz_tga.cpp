// TGA images: the header reader over the input, then the scene texture loader as the
// texture cache runs it, with and without compressed-format support in the back end.

#include "engine/formats/tga_file.h"
#include "fuzz/texture_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    zuk_formats::tga_file image;
    image.decode_header(data, size);
    fuzz::run_texture_loader(&zuk_scene::texture_internal::load_tga, data, size);
    return 0;
}
