// KTX images: the header reader over the input, then the scene texture loader as the
// texture cache runs it, with and without compressed-format support in the back end.

#include "engine/formats/ktx_file.h"
#include "fuzz/texture_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    zuk_formats::ktx_file image;
    if (const size_t header = image.decode_header(data, size)) {
        if (header > size || image.data_size > size - header)
            fuzz::fail("the header claims more image data than the file holds");
        fuzz::check_image_size(image.width, image.height, image.data_size);
    }
    fuzz::run_texture_loader(&zuk_scene::texture_internal::load_ktx, data, size);
    return 0;
}
