// Layouts as the HUD and the menus use them: a whole FHM container loaded by name, then every
// layer found drawn (before and after gauge values change) and single table items drawn,
// through the 2-D layer with our ui shader onto the capturing back end. The dumps of unknown
// chunks go to standard output, which is silenced unless the readers' log is wanted.

#include "containers/shared_textures.h"
#include "fuzz/fuzz_support.h"
#include "renderer/gui/lar.h"
#include "renderer/gui/render.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        static const bool silenced = [] {
            const char *wanted = std::getenv("KESTRUNE_FUZZ_LOG");
            return !(wanted && *wanted == '1') && std::freopen("/dev/null", "w", stdout) != nullptr;
        }();
        (void)silenced;
        fuzz::render_api(); // the capturing back end is the current one
        static fuzz::memory_provider files;
        fuzz::current_provider current(files);
        static gui::render *layer = [] {
            files.add("shaders/ui.nsh", fuzz::program_data("shaders/ui.nsh"));
            auto *made = new gui::render;
            made->width = 1366;
            made->height = 768;
            made->init();
            return made;
        }();

        files.add("ui/fuzz.lar", fuzz::bytes_of(data, size));
        {
            gui::lar layout;
            layout.load("ui/fuzz.lar");
            const zuk_math::vec4 white(1, 1, 1, 1);
            for (const auto &[id, position] : layout.layer_index) {
                if (position < 0 || static_cast<size_t>(position) >= layout.layers.size())
                    fuzz::fail("a layer id names no layer");
                layout.draw(*layer, id, 10, 20, white, 0.5f, 2);
                for (int index : {-1, 0, 1, 1 << 30})
                    layout.set_value(id, index, 0.25f);
                layout.draw(*layer, id, 0, 0, white, 0, 1);
            }
            const int rect[4] = {1, 2, 3, 4};
            const int items = layout.tables.empty() ? 0 : static_cast<int>(layout.tables[0].items.size());
            for (int item : {-1, 0, 1, items - 1, items})
                layout.draw_element(*layer, 0, item, rect, white, {});
        }
    });
    renderer::clear_shared_textures();
    fuzz::render_api().clear_calls();
    return 0;
}
