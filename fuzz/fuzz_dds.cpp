// DDS images: the header reader over the input, then the scene texture loader as the
// texture cache runs it, with and without compressed-format support in the back end.

#include "engine/formats/dds_file.h"
#include "fuzz/texture_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    zuk_formats::dds_file image;
    if (image.decode_header(data, size) != 0) {
        const uint64_t present = size - 128;
        if (image.data_size > present)
            fuzz::fail("the header claims more image data than the file holds");
        fuzz::check_image_size(image.width, image.height, image.data_size);
    }
    fuzz::run_texture_loader(&zuk_scene::texture_internal::load_dds, data, size);
    return 0;
}
