// A loading frame drawn on Mesa over the synthetic served folder: the screen is cleared, the
// word "LOADING" and the spinning sprite land where the virtual screen puts them, the sprite
// clear of the word. And the scene's "PAUSED", readable over a white screen.

#include "app/game_thread.h"
#include "app/loading_screen.h"
#include "engine/render/current_state.h"
#include "renderer/scene.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/renderer/synthetic_scene_test.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;
using render_gl_test::rgba;

// The virtual screen's own size: one pixel per virtual unit.
constexpr int width = 1366, height = 768;

class loading_screen_gl : public renderer_test::synthetic_scene_test<scene_gl_test::scene_gl_test> {
protected:
    void SetUp() override
    {
        synthetic_scene_test::SetUp();
        if (HasFatalFailure())
            return;
        the_scene = std::make_unique<renderer::scene>();
        the_scene->resize(width, height);
        window = make_target(width, height);
        zuk_render::get_current_state().viewport = viewport_of(window);
        // Drawn straight on OpenGL: no recorder, so only forced calls draw.
        block = std::make_unique<app::game_thread>(nullptr, width, height, [](app::game_thread &) {});
    }
    void TearDown() override
    {
        block.reset();
        the_scene.reset();
        app::release_loading_layout();
        synthetic_scene_test::TearDown();
    }

    // The window's pixel at x, y counted from its top left corner.
    rgba probe(const std::vector<std::uint8_t> &pixels, int x, int y) const
    {
        return pixel(pixels, width, x, height - 1 - y);
    }

    std::unique_ptr<renderer::scene> the_scene;
    std::unique_ptr<app::game_thread> block;
    render_gl_test::color_target window;
};

TEST_F(loading_screen_gl, a_forced_frame_shows_the_word_and_the_sprite_on_a_cleared_screen)
{
    const rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
    api.clear(viewport_of(window, 1, 0, 0, 1), true, true, false); // what was there before
    bool force = true;
    app::make_loading_callback(*block, *the_scene, force)();
    EXPECT_TRUE(block->frame_ready);
    const std::vector<std::uint8_t> shown = read(window);

    EXPECT_TRUE(near_color(probe(shown, 100, 100), black)) << "cleared";
    EXPECT_TRUE(near_color(probe(shown, 700, 300), black)) << "cleared";
    // The first letter: the font's letters are drawn three texels to a dot from 3 below the
    // text's top, so the upright of "L" stands at x 653 to 655 from y 377 to 397, its foot
    // ends at x 667, and it has nothing to its upright's right above the foot.
    EXPECT_TRUE(near_color(probe(shown, 654, 387), white)) << "the upright of L";
    EXPECT_TRUE(near_color(probe(shown, 660, 396), white)) << "the foot of L";
    EXPECT_TRUE(near_color(probe(shown, 660, 387), black)) << "beside the upright of L";
    EXPECT_TRUE(near_color(probe(shown, 654, 404), black)) << "below the text";
    // The sprite, 16 x 16 about its middle at any angle: its middle is white, and nothing
    // lies beyond its corners' reach.
    const int text_width = the_scene->fonts.get_text_width(L"LOADING", "ZurichBD20outline");
    ASSERT_GT(text_width, 0);
    const int sprite_x = app::loading_sprite_x(text_width);
    EXPECT_TRUE(near_color(probe(shown, sprite_x + 1, 384), white)) << "sprite";
    EXPECT_TRUE(near_color(probe(shown, sprite_x + 12, 384), black)) << "right of the sprite";
    EXPECT_TRUE(near_color(probe(shown, sprite_x, 396), black)) << "below the sprite";
    // Between the word's last letter and the sprite the screen stays clear: the sprite covers
    // no letter.
    int lit = 0;
    for (int x = 653 + text_width + 1; x < sprite_x - 12; ++x)
        for (int y = 374; y < 400; ++y)
            lit += !near_color(probe(shown, x, y), black);
    EXPECT_EQ(lit, 0) << "the word and the sprite meet between x " << 653 + text_width << " and " << sprite_x - 12;
}

TEST(loading_sprite, stands_at_723_unless_the_word_reaches_it)
{
    EXPECT_EQ(app::loading_sprite_x(0), 723);
    EXPECT_EQ(app::loading_sprite_x(46), 723);
    EXPECT_EQ(app::loading_sprite_x(47), 724);
    EXPECT_EQ(app::loading_sprite_x(126), 653 + 126 + app::loading_sprite_gap + 16);
}

// "PAUSED" over a white screen, as over clouds or the smoke of a crash: the white letters
// stand on a dark copy of themselves, two units down and right, so each letter has a dark
// edge where the screen shows through beside it.
TEST_F(loading_screen_gl, the_pause_caption_reads_over_white)
{
    const rgba white{255, 255, 255, 255};
    api.clear(viewport_of(window, 1, 1, 1, 1), true, true, false);
    the_scene->draw_pause_caption();
    const std::vector<std::uint8_t> shown = read(window);
    const int text_width = the_scene->fonts.get_text_width(L"PAUSED", "ZurichBD20outline");
    ASSERT_GT(text_width, 0);
    int letters = 0, shadow = 0;
    for (int y = 380; y < 410; ++y)
        for (int x = 636; x < 642 + text_width; ++x) {
            const rgba c = probe(shown, x, y);
            letters += near_color(c, white);
            shadow += c.r < 100 && c.g < 100 && c.b < 100;
        }
    EXPECT_GT(shadow, 40) << "no dark copy under the white letters";
    EXPECT_LT(letters, (text_width + 6) * 30) << "only white";
    // The upright of "P" is white; two units right of its right edge, the dark copy.
    EXPECT_TRUE(near_color(probe(shown, 639, 391), white)) << "the upright of P";
    EXPECT_FALSE(near_color(probe(shown, 642, 393), white)) << "the dark copy right of the upright of P";
}

} // namespace
