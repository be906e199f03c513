/*
 * Keeps the HUD's state between frames: the setters write public fields, advance_timers counts the
 * message times down, and hud::draw reads the result. The add functions append to lists that
 * drawing does not empty, so a caller clears a list before it fills it again. set_weapon also
 * hides the marks, so show_marks has to be raised after it, not before. clear_game empties what
 * one game left, while the fonts, common layout, ring mesh and map stay loaded.
 */
#include "renderer/gui/hud.h"

#include "renderer/gui/hud_math.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace gui {

const zuk_math::vec4 color_white(1.0f, 1.0f, 1.0f, 1.0f);
const zuk_math::vec4 color_green(103 / 255.0f, 223 / 255.0f, 144 / 255.0f, 1.0f);
const zuk_math::vec4 color_red(200 / 255.0f, 0.0f, 0.0f, 1.0f);
const zuk_math::vec4 color_blue(100 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1.0f);

hud::hud() = default;
hud::~hud() = default;

void hud::clear_zones() { zones.clear(); }

void hud::clear_game()
{
    popup_time = 0;
    popup_priority = 0;
    popup_text.clear();
    popup_hint.clear();
    radio_time = 0;
    radio_speaker.clear();
    radio_lines.clear();
    texts.clear();
    targets.clear();
    alerts.clear();
    ring_marks.clear();
    jammers.clear();
    zones.clear();
    scoreboard.clear();
    missile_slots.clear();
    show_team_scores = false;
    show_marks = false;
    has_target_dir = false;
    hidden = false;
    // The plane's own gauges and readouts go with its layout.
    aircraft = gui::lar();
    weapon_name.clear();
    ammo = 0;
    show_ladder = false;
    speed_mark = false;
    gun_range = false;
    saam_visible = false;
    special_mark = false;
}

void hud::add_zone(const zuk_math::vec3 &zone_position, float radius, bool cylinder,
                   std::function<float(float x, float z)> ground_height)
{
    zone z;
    z.position = zone_position;
    build_zone_mesh(zone_position, radius, cylinder ? 1000.0f : 0.0f, std::move(ground_height), z.mesh);
    zuk_math::vec4 color = color_green;
    if (cylinder)
        color.w *= 0.3f;
    z.mesh.set_color(color);
    zones.push_back(std::move(z));
}

void hud::set_team_scores(int own, int other)
{
    show_team_scores = true;
    team_scores[0] = std::to_wstring(own);
    team_scores[1] = std::to_wstring(other);
}

void hud::set_weapon(const char *name, int mode)
{
    if (name) {
        // One leading underscore is dropped, so "_MISSILE" becomes "MISSILE", then "MSL", then "
        // MSL". A null name keeps the old caption but still changes the mode and hides the marks.
        std::string caption = name[0] == '_' ? name + 1 : name;
        if (caption == "MISSILE")
            caption = "MSL";
        if (caption.size() < 4)
            caption.insert(caption.begin(), ' ');
        weapon_name.clear();
        // Going through unsigned char keeps bytes of 0x80 and above at 128 to 255, where a signed
        // char would turn negative.
        for (char c : caption)
            weapon_name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    show_marks = false;
    weapon_mode = mode;
}

void hud::set_saam(float angle, bool visible)
{
    saam_visible = visible;
    if (!visible)
        return;
    saam_points.clear();
    hud_math::saam_circle(angle, saam_points);
}

void hud::add_target(const std::wstring &name, const std::wstring &label, const zuk_math::vec3 &target_position,
                     float yaw, int state, int rank, bool tgt)
{
    targets.push_back({name, label, target_position, yaw, state, rank, tgt});
}

void hud::add_missile(float yaw, const zuk_math::vec3 &missile_position)
{
    targets.push_back({std::wstring(), std::wstring(), missile_position, yaw, 6, 0, false});
}

void hud::add_ring_mark(float size, const zuk_math::vec3 &mark_position)
{
    ring_marks.push_back({mark_position, size, color_green});
}

void hud::set_radio(int time, const zuk_math::vec4 &color, std::wstring speaker, std::wstring message)
{
    radio_speaker = std::move(speaker);
    // The member is tested because the parameter has just been moved from. Old lines may stay,
    // since a zero time keeps them off the screen.
    if (radio_speaker.empty()) {
        radio_time = 0;
        return;
    }
    radio_time = time;
    radio_color = color;
    // Read as lines: a trailing line break ends the last line instead of starting an empty one.
    radio_lines.clear();
    std::size_t start = 0;
    // "a\n\nb\n" gives "a", "" and "b"; an empty message gives no lines, so only the speaker and
    // its underline show.
    while (start < message.size()) {
        const std::size_t end = message.find(L'\n', start);
        if (end == std::wstring::npos) {
            radio_lines.push_back(message.substr(start));
            break;
        }
        radio_lines.push_back(message.substr(start, end - start));
        start = end + 1;
    }
}

namespace {

int32_t clamp_to_int(long long v) { return static_cast<int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

} // namespace

void hud::advance_timers(int dt)
{
    // The sum is widened so that it cannot overflow. The remainder takes the sign of the sum:
    // blink 200 with dt -500 gives -300, which becomes 700.
    const long long phase = (static_cast<long long>(blink) + dt) % 1000;
    blink = static_cast<int32_t>(phase < 0 ? phase + 1000 : phase);
    // A popup of priority 200 or more is not counted down and stays until its time is changed
    // elsewhere. Others may end below zero (10 - 16 = -6), which drawing treats as over.
    if (popup_time > 0 && popup_priority < 200)
        popup_time = clamp_to_int(static_cast<long long>(popup_time) - dt);
    if (radio_time > 0)
        radio_time = clamp_to_int(static_cast<long long>(radio_time) - dt);
}

} // namespace gui
