// Tone curves: the input as a location's ".tcb" read the way the scene reads it, and as a
// custom pack's "tonecurve.tga", then as its "tonecurve.dds". Traps when a curve is not a
// 256 x 1 texture (a missing or short one must fall back, never leave it empty), or a pack
// image that decoded has no size.

#include "fuzz/fuzz_support.h"
#include "renderer/tone_curve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    test_support::capturing_render_api &api = fuzz::render_api();
    const std::string input = fuzz::bytes_of(data, size);
    {
        fuzz::memory_provider files;
        files.add("Map/tonecurve_x.tcb", input);
        fuzz::current_provider current(files);
        const zuk_scene::texture_internal curve = renderer::load_tonecurve("Map/tonecurve_x.tcb");
        if (curve.get_width() != 256 || curve.get_height() != 1 || curve.get_handle() < 0)
            fuzz::fail("a tone curve that is not a 256 x 1 texture");
    }
    for (const char *name : {"tonecurve.tga", "tonecurve.dds"}) {
        fuzz::memory_provider pack;
        pack.add(name, input);
        const zuk_scene::texture_internal curve = renderer::load_tonecurve_tga(pack);
        if (curve.get() && (curve.get_width() <= 0 || curve.get_height() <= 0))
            fuzz::fail("a decoded pack curve without a size");
    }
    if (!api.errors.empty())
        fuzz::fail(api.errors.front().c_str());
    api.clear_calls();
    return 0;
}
