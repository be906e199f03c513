// TGA images: the header reader over the input, then the scene texture loader as the
// texture cache runs it.

#include "engine/formats/tga_file.h"
#include "fuzz/texture_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    zuk_formats::tga_file image;
    if (image.decode_header(data, size) != 0 &&
        image.uncompressed_size != uint64_t(image.width) * image.height * image.channels)
        fuzz::fail("the pixel size disagrees with the image's sides");
    fuzz::run_texture_loader(&zuk_scene::texture_internal::load_tga, data, size);
    return 0;
}
