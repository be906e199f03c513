// Font sets read from a whole FHM container (twice, the second load adding to the first), then
// a few texts measured and drawn in each font through the 2-D layer onto the capturing back
// end. A drawn text must be as wide as its measure.

#include "containers/shared_textures.h"
#include "fuzz/fuzz_support.h"
#include "renderer/gui/fonts.h"
#include "renderer/gui/render.h"

#include <string>
#include <vector>

namespace {

constexpr size_t max_fonts_drawn = 4;

// Texts of the font's own codes (so that glyphs and kerning pairs are met), long enough for
// a second batch, with codes around the 16-bit edge.
std::vector<std::wstring> texts_for(const gui::fonts::font &f)
{
    std::wstring own;
    for (const auto &[code, g] : f.glyphs) {
        own.push_back(static_cast<wchar_t>(code));
        if (own.size() == 16)
            break;
    }
    std::wstring long_text;
    while (!own.empty() && long_text.size() < 150)
        long_text += own;
    std::wstring edges = own;
    edges += {wchar_t(0xFFFF), wchar_t(0x10000), wchar_t(0x10041), wchar_t(-1), L'A', L'V'};
    return {L"", L"Hello, world", own, long_text, edges};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size, zuk_memory::load_budget::default_factor, 2); // loaded twice
    budget_check.run([&] {
        test_support::capturing_render_api &api = fuzz::render_api();
        static fuzz::memory_provider files; // no shader file: the layer's material has no shader
        static gui::render *layer = [] {
            auto *made = new gui::render;
            made->width = 1366;
            made->height = 768;
            fuzz::current_provider current(files);
            made->init();
            return made;
        }();
        files.add("fonts.fhm", fuzz::bytes_of(data, size));
        {
            fuzz::current_provider current(files);
            gui::fonts set;
            set.load("fonts.fhm");
            set.load("fonts.fhm");
            for (size_t i = 0; i < set.fonts.size() && i < max_fonts_drawn; ++i) {
                const std::string &name = set.fonts[i].name;
                for (const std::wstring &text : texts_for(set.fonts[i])) {
                    const int measured = set.get_text_width(text.c_str(), name.c_str());
                    const int drawn = set.draw_text(*layer, text.c_str(), name.c_str(), 40, 300, {1, 1, 1, 1});
                    if (measured != drawn)
                        fuzz::fail("a drawn text is not as wide as its measure");
                }
            }
        }
        renderer::clear_shared_textures();
        if (!api.errors.empty())
            fuzz::fail(api.errors.front().c_str());
    });
    fuzz::render_api().clear_calls();
    return 0;
}
