// Popups replace each other by priority and time; mission popups and the plane's sounds play
// through the world's banks.

#include "tests/game/world/world_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace world_test {

namespace {

// Drives the world's popup and sound calls and reads the outcome back from the fixture's HUD and
// sound world. The first test runs pairs of popups with a wait between them; the text and time
// left on the HUD show which one won. The other two tests follow the sound world's lists and the
// handles a plane keeps, so their steps build on one another and depend on their order.
class popups_and_sounds : public served_world {};

TEST_F(popups_and_sounds, priorities_and_times)
{
    using step = std::function<void(game::world &)>;
    const step hit = [](game::world &w) { w.popup_hit(false); };
    const step destroyed = [](game::world &w) { w.popup_hit(true); };
    const step miss = [](game::world &w) { w.popup_miss(); };
    const step update = [](game::world &w) { w.popup_mission_update(); };
    const step fail = [](game::world &w) { w.popup_mission_fail(); };
    const step clear = [](game::world &w) { w.popup_mission_clear(); };
    struct scenario {
        const char *name;
        step first;
        int wait;  // ms between the two
        step second;
        const wchar_t *shown;
        // Tells a kept popup from a restarted one: a hit shown for 2000 ms has 1500 left after a
        // wait of 500, while a popup that replaces it begins with its own full time. The failure
        // rows expect 2000 left after 60000, so that popup starts at 62000 ms.
        int time;  // left right after the second
    };
    const scenario scenarios[] = {
        {"hit replaces miss", miss, 500, hit, L"HIT", 2000},
        {"miss does not replace hit", hit, 500, miss, L"HIT", 1500},
        {"miss after the hit ran out", hit, 2000, miss, L"MISS", 2000},
        {"hit does not replace destroyed", destroyed, 1999, hit, L"DESTROYED", 1},
        {"destroyed restarts destroyed", destroyed, 1000, destroyed, L"DESTROYED", 2000},
        {"status update over destroyed", destroyed, 100, update, L"MISSION STATUS UPDATE", 5000},
        {"failure stays", fail, 60000, update, L"MISSION FAILED", 2000},
        {"failure stays over a hit", fail, 60000, hit, L"MISSION FAILED", 2000},
        {"accomplished over failed", fail, 0, clear, L"MISSION ACCOMPLISHED", 2000},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        // The rows share one HUD, so both values are cleared; otherwise a long popup such as the
        // failure would block the next row's first step.
        hud->popup_time = 0;
        hud->popup_priority = 0;
        s.first(*world);
        hud->advance_timers(s.wait);
        s.second(*world);
        EXPECT_EQ(hud->popup_text, s.shown);
        EXPECT_EQ(hud->popup_time, s.time);
    }
    // Only the time is cleared here. The priority of the last row's popup stays, yet the miss must
    // show, because a popup that has run out blocks nothing.
    hud->popup_time = 0;
    world->popup_miss();
    EXPECT_EQ(hud->popup_color.x, gui::color_red.x);
    // Without a HUD nothing is shown, and nothing breaks.
    game::world headless(nullptr, nullptr, nullptr);
    headless.popup_hit(true);
    headless.popup_mission_fail();
}

TEST_F(popups_and_sounds, mission_popups_play_even_when_not_shown)
{
    world->set_location("msks");
    world->popup_mission_fail();
    EXPECT_EQ(sound_world->sounds_2d().size(), 1u);
    // The sound does not depend on winning the display: the text stays with the failure while the
    // count still rises from 1 to 2.
    world->popup_mission_update();  // not shown over the failure
    EXPECT_EQ(hud->popup_text, L"MISSION FAILED");
    EXPECT_EQ(sound_world->sounds_2d().size(), 2u);
    world->popup_mission_clear();
    EXPECT_EQ(sound_world->sounds_2d().size(), 3u);
    // A hit popup brings no 2D sound of its own, so the count stays at 3.
    world->popup_hit(false);
    EXPECT_EQ(sound_world->sounds_2d().size(), 3u);
}

TEST_F(popups_and_sounds, plane_sounds)
{
    world->set_location("msks");
    const auto p = bare_plane({0, 0, 0});
    // An alert switched on twice starts once; off stops it; handle 0 stops nothing.
    p->set_alert_sound(*world, true, "HUD_MSL_ALERT");
    p->set_alert_sound(*world, true, "HUD_MSL_ALERT");
    ASSERT_EQ(sound_world->sounds_2d().size(), 1u);
    // The plane keeps the handle under the sound's name, and 0 means that nothing is playing,
    // which is why switching off must bring it back to 0.
    const int handle = p->alert_sounds["HUD_MSL_ALERT"];
    EXPECT_NE(handle, 0);
    EXPECT_TRUE(sound_world->sounds_2d().front().loop);
    world->stop_sound(0);
    EXPECT_NE(sound_world->sounds_2d().front().source, 0u);
    p->set_alert_sound(*world, false, "HUD_MSL_ALERT");
    EXPECT_EQ(p->alert_sounds["HUD_MSL_ALERT"], 0);
    // The stopped sound is looked for only after an update, which is when the sound world drops
    // finished entries from its list.
    sound_world->update(0);
    EXPECT_TRUE(sound_world->sounds_2d().empty());

    // A loop from the game bank follows the plane, and stops when no longer playing.
    p->phys->pos = {10, 20, 30};
    p->update_loop_sound(*world, true, 0.5f, "JET_REAR_AB");
    ASSERT_TRUE(p->loop_sounds["JET_REAR_AB"]);
    EXPECT_FLOAT_EQ(p->loop_sounds["JET_REAR_AB"]->position.y, 20.0f);
    EXPECT_FLOAT_EQ(p->loop_sounds["JET_REAR_AB"]->volume, 0.5f);
    EXPECT_EQ(sound_world->sounds_attached().size(), 1u);
    // A repeated call reuses the loop already held under this name, so the attached count stays at
    // 1 instead of growing every frame.
    p->update_loop_sound(*world, true, 0.5f, "JET_REAR_AB");
    EXPECT_EQ(sound_world->sounds_attached().size(), 1u);
    p->update_loop_sound(*world, false, 0.5f, "JET_REAR_AB");
    EXPECT_FALSE(p->loop_sounds["JET_REAR_AB"]);

    p->play_sound(*world, 1, {0, 0, 1}, "MISL_HIT");
    ASSERT_EQ(p->attached_sounds.size(), 1u);
    EXPECT_FLOAT_EQ(p->attached_sounds[0].offset.z, 1.0f);
    world->play_sound_at(2, {1, 2, 3}, "MISL_HIT");
    // Must stop the test when the list is empty, since calling back() on an empty container is
    // undefined.
    ASSERT_FALSE(sound_world->sounds_3d().empty());
    EXPECT_FLOAT_EQ(sound_world->sounds_3d().back().position.z, 3.0f);
}

} // namespace

} // namespace world_test
