/*
 * Draws the loading screen from inside the loaders. A loading_screen object installs a
 * process-wide callback that leads to game_thread::draw_loading(), which loads the layout on first
 * use, decides whether a frame is due and, if so, draws it and ends the frame. The layout outlives
 * the single loading screen and is kept until release_loading_layout().
 */
#include "app/loading_screen.h"

#include "app/game_thread.h"
#include "containers/shared_textures.h"
#include "engine/math/vec4.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/render_buffered.h"
#include "platform/clock.h"
#include "renderer/gui/lar.h"
#include "renderer/scene.h"

#include <algorithm>

namespace app {

namespace {

const char *const layout_name = "UI/comp_loading.lar";
// The sprite is this entry of the layout's first texture table.
constexpr int sprite_item = 1;

gui::lar &loading_layout()
{
    static gui::lar layout;
    return layout;
}

bool layout_pending = true;

const zuk_math::vec4 &white_color()
{
    static const zuk_math::vec4 white(1, 1, 1, 1);
    return white;
}

} // namespace

float loading_sprite_angle(uint32_t ms)
{
    constexpr double pi = 3.14159265358979323846;
    // At 250 ms this is -250 * 0.002 * pi = -pi/2, a quarter turn; the remainder makes 1000 ms
    // start again at 0.
    return static_cast<float>(-static_cast<double>(ms % 1000) * 0.002 * pi);
}

void game_thread::draw_loading(renderer::scene &scene, bool &force)
{
    if (layout_pending) {
        // Cleared first: the layout's texture uploads call the loading callback themselves.
        layout_pending = false;
        loading_layout().load(layout_name);
    }
    const std::size_t recorded = render ? render->get_recorded_size() : 0;
    const uint32_t now = loading_clock ? loading_clock() : platform::milliseconds();
    // The unsigned subtraction stays right when the clock wraps: shown at 4294967290 and now 10
    // gives 16 ms.
    if (!force && recorded < loading_hand_off_bytes && now - loading_shown_at < loading_frame_ms)
        return;
    force = false;
    loading_shown_at = now;

    if (zuk_render::render_api_interface *api = zuk_render::get_render_api())
        api->clear(zuk_render::get_current_state().viewport, true, true, false);
    const int text_width = scene.fonts.draw_text(scene.ui, L"LOADING", "ZurichBD20outline", 653, 374, white_color());
    const int rect[4] = {-16, -16, 32, 32};
    gui::render::draw_params spin;
    spin.x = static_cast<float>(loading_sprite_x(text_width));
    spin.y = 384;
    spin.angle = loading_sprite_angle(now);
    spin.scale_x = 0.5f;
    spin.scale_y = -0.5f;
    loading_layout().draw_element(scene.ui, 0, sprite_item, rect, white_color(), spin);
    end_frame();
}

// A text width of 40 gives 717, so 723 stands; a width of 60 gives 653 + 60 + 8 + 16 = 737.
int loading_sprite_x(int text_width)
{
    // The sprite is drawn half size: 16 units either side of its middle.
    return std::max(723, 653 + text_width + loading_sprite_gap + 16);
}

std::function<void()> make_loading_callback(game_thread &block, renderer::scene &scene, bool &force)
{
    // Pointers are captured, so copies of the callback share the caller's one force flag.
    return [block = &block, scene = &scene, force = &force] { block->draw_loading(*scene, *force); };
}

loading_screen::loading_screen(game_thread &block, renderer::scene &scene)
    : callback(make_loading_callback(block, scene, force))
{
    callback();
    renderer::loading_callback = callback;
}

loading_screen::~loading_screen() { renderer::loading_callback = nullptr; }

void loading_screen::finish()
{
    // The first frame cleared the force flag, so this last call draws only if a hand-off is due.
    callback();
    renderer::loading_callback = nullptr;
}

void release_loading_layout()
{
    loading_layout() = gui::lar();
    layout_pending = true;
}

} // namespace app
