// Centre-screen popups on the HUD and the sounds of the world's three banks.

#include "game/world.h"

#include "renderer/gui/hud.h"

namespace game {

namespace {

// A popup that loses is dropped, not queued: while priority 200 is showing, a HIT at 1 is gone for
// good. An equal priority replaces the text and restarts the time. Once popup_time is 0 or less,
// the priority left behind no longer counts.
void show_popup(gui::hud *hud, const wchar_t *text, int priority, const zuk_math::vec4 &colour, int time)
{
    // World events call this with or without a HUD, so a missing one just shows nothing; the
    // callers check the sound world separately.
    if (!hud)
        return;
    // A popup stays until it runs out or one of at least its priority replaces it.
    if (hud->popup_time > 0 && hud->popup_priority > priority)
        return;
    hud->popup_text = text;
    hud->popup_time = time;
    hud->popup_priority = priority;
    hud->popup_color = colour;
}

} // namespace

void world::popup_hit(bool destroyed)
{
    // DESTROYED outranks HIT, so another hit within its 2000 ms cannot cover the news of the kill.
    if (destroyed)
        show_popup(hud, L"DESTROYED", 3, gui::color_green, 2000);
    else
        show_popup(hud, L"HIT", 1, gui::color_green, 2000);
}

void world::popup_miss() { show_popup(hud, L"MISS", 0, gui::color_red, 2000); }

void world::popup_mission_clear()
{
    // The same priority as MISSION FAILED, so the later of the two is the one shown.
    show_popup(hud, L"MISSION ACCOMPLISHED", 200, gui::color_green, 2000);
    if (sound_world)
        sound_world->play_2d(1.0f, sound_common.get("MISSION_CLEAR", 0), false);
}

void world::popup_mission_update()
{
    show_popup(hud, L"MISSION STATUS UPDATE", 4, gui::color_green, 5000);
    if (sound_world)
        sound_world->play_2d(1.0f, sound_game_common.get("MISSION_UPDATE", 0), false);
}

// Uses the same banks and cue names as the three mission popups, so a cue changed there has to
// change here too.
void world::prepare_mission_popups()
{
    if (!sound_world)
        return;
    sound_common.get("MISSION_CLEAR", 0).cache_al_buffer();
    sound_game_common.get("MISSION_UPDATE", 0).cache_al_buffer();
    sound_game_common.get("MISSION_FAILED", 0).cache_al_buffer();
}

void world::popup_mission_fail()
{
    show_popup(hud, L"MISSION FAILED", 200, gui::color_red, 2000);
    if (sound_world)
        sound_world->play_2d(1.0f, sound_game_common.get("MISSION_FAILED", 0), false);
}

std::shared_ptr<sound::source> world::play_sound_attached(const char *cue, int variant, bool loop)
{
    if (!sound_world || !cue)
        return {};
    return sound_world->play_attached(sound_game.get(cue, variant), loop);
}

int world::play_sound_ui(bool loop, const char *cue)
{
    if (!sound_world || !cue)
        return 0;
    return static_cast<int>(sound_world->play_2d(1.0f, sound_game_common.get(cue, 0), loop));
}

// Handle 0 is what play_sound_ui returns when nothing was played. Negative values are passed on,
// because its cast to int may produce them.
void world::stop_sound(int handle)
{
    if (handle == 0 || !sound_world)
        return;
    sound_world->stop_2d(static_cast<unsigned>(handle));
}

void world::play_sound_at(int variant, const zuk_math::vec3 &position, const char *cue)
{
    if (!sound_world || !cue)
        return;
    sound_world->play_3d(sound_game.get(cue, variant), position, 1.0f);
}

} // namespace game
