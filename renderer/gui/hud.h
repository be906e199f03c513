#pragma once
// The in-flight head-up display of the player's aircraft: a plain holder of everything the
// HUD shows, written directly by the game simulation between frames, with the fonts and the
// three layouts (common, aircraft, location map) it draws with and the meshes it draws into
// the 3-D scene. The renderer's scene owns it, advances its timers each update and draws it
// once per frame after the 3-D passes. Game thread only; drawing is not reentrant.
//
// Some of the simulation's names for these fields differ from the ones used here:
//   dead flag             -> hidden (the plane clears it while it lives; a mission sets it
//                            to hide the HUD)
//   attitude              -> angles           radar view flag -> show_map
//   SAAM lock, guiding    -> saam_locked, saam_solid
//   gun-pod firing        -> special_mark     gun reticle     -> gun_range
//   bomb mark, visible    -> ground_mark, show_marks
//   launcher indicators {locked, ready}       -> missile_slots {red, alt}
//   current weapon kind   -> weapon_mode
//   gauge element ids     -> slot_layer_alt (417) and slot_layer (422)
//   mark list             -> targets (target state -> kind, rank -> lock)
//   counter-measure zones -> jammers          score rows      -> scoreboard

#include "engine/math/vec2.h"
#include "engine/math/vec3.h"
#include "engine/math/vec4.h"
#include "renderer/gui/color_mesh.h"
#include "renderer/gui/fonts.h"
#include "renderer/gui/lar.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gui {

class render;

// The HUD's colours, shared with the simulation's popups and radio speakers.
extern const zuk_math::vec4 color_white; // 255, 255, 255, 255
extern const zuk_math::vec4 color_green; // 103, 223, 144, 255: the HUD colour
extern const zuk_math::vec4 color_red;   // 200, 0, 0, 255
extern const zuk_math::vec4 color_blue;  // 100, 200, 200, 255

class hud {
public:
    struct zone {
        zuk_math::vec3 position;
        color_mesh mesh;
        bool icon = false; // drawn as a screen icon where the position lands, not as its mesh
    };

    struct target {
        std::wstring name;  // display name
        std::wstring label; // pilot name
        zuk_math::vec3 position;
        float yaw = 0;
        // The plane's target state: 0 enemy, 1 enemy locked, 2 ally, 3 enemy ground target,
        // 4 enemy ground target locked, 5 allied ground unit; 6 a missile.
        int32_t kind = 0;
        // The target's rank: 1 the current target, 2 the next one, 0 any other.
        int32_t lock = 0;
        bool tgt = false; // a mission target
    };

    struct ring_mark {
        zuk_math::vec3 position;
        float size = 0; // ring radius in world units
        zuk_math::vec4 color;
    };

    // A missile launcher: `red` while it is locked on, `alt` (the alternative layer) while
    // it is ready to fire.
    struct slot {
        bool red = false;
        bool alt = false;
    };

    struct score_line {
        int32_t value = 0; // the place; a negative value hides the line but keeps its row
        std::wstring name;
        std::wstring text;
    };

    struct text {
        std::wstring text;
        std::string font;
        int32_t x = 0, y = 0;
        zuk_math::vec4 color; // stored; free texts are drawn in green
    };

    hud();
    hud(hud &&) = default;
    hud &operator=(hud &&) = default;
    hud(const hud &) = delete;
    hud &operator=(const hud &) = delete;
    ~hud();

    // Starts over for the player's (new) plane: every field back to its initial value, the
    // aircraft's layout from "Hud/aircraft/hudAircraft_" + aircraft + ".fhm" and the map of
    // `location`. The fonts, the common layout and the ring mesh of "Hud/hudCommon.fhm"
    // are read once and kept.
    void load(const char *aircraft, const char *location);
    // Loads the map of a location ("Hud/mission/hudMission_" + name + ".fhm"); nothing for
    // the name already loaded; a null or empty name drops the map.
    void set_location(const char *location);

    void clear_zones();
    // Drops what a game put on the HUD (popup and its hint, radio, texts, marks, zones,
    // alerts, scores, missile slots, the plane's layout and readouts), so that the screen
    // after the game starts clean.
    void clear_game();
    // A green ring (or a wall 1000 high, at 0.3 alpha) of `radius` around `position`,
    // following ground_height when given.
    void add_zone(const zuk_math::vec3 &position, float radius, bool cylinder,
                  std::function<float(float x, float z)> ground_height);
    void set_team_scores(int own, int other);
    // The weapon caption from the weapon's id; also hides the marks and sets the mode.
    void set_weapon(const char *name, int mode);
    // Shows (and rebuilds) or hides the SAAM circle for a cone half-angle in radians.
    void set_saam(float angle, bool visible);
    void add_target(const std::wstring &name, const std::wstring &label, const zuk_math::vec3 &position, float yaw,
                    int state, int rank, bool tgt);
    void add_missile(float yaw, const zuk_math::vec3 &position);
    void add_missile(const zuk_math::vec3 &position, float yaw) { add_missile(yaw, position); }
    void add_ring_mark(float size, const zuk_math::vec3 &position);
    // Shows the speaker and the text, split at line breaks, for `time` ms; an empty speaker
    // takes the message off the screen.
    void set_radio(int time, const zuk_math::vec4 &color, std::wstring speaker, std::wstring message);

    // The per-update timers, dt in ms: the blink phase wraps at 1000, a popup below priority
    // 200 and the radio message count down.
    void advance_timers(int dt);

    void draw(render &r);

    zuk_math::vec3 aim_point;           // 1000 ahead along the nose
    zuk_math::vec3 position;
    int32_t speed = 0;                  // km/h
    bool speed_mark = false;
    zuk_math::vec3 angles;              // pitch, yaw, roll in radians
    int32_t altitude = 0;               // m
    int32_t weapon_mode = 0;            // 0 normal weapons, 1 the special weapon
    bool show_map = false;              // the map instead of the radar
    bool show_ladder = false;
    std::vector<float> alerts;          // one direction per approaching missile
    zuk_math::vec3 target_dir;
    bool has_target_dir = false;
    std::vector<target> targets;
    std::vector<ring_mark> ring_marks;
    ring_mark ground_mark;              // the special weapon's impact or guidance point
    bool show_marks = false;            // draw ground_mark and ring_marks
    color_mesh ring_mesh;               // unit ring, drawn scaled for every ring
    std::vector<zuk_math::vec3> jammers;
    std::vector<zone> zones;
    std::vector<slot> missile_slots;
    int32_t slot_layer = 0;
    int32_t slot_layer_alt = 0;
    std::wstring weapon_name;
    int32_t ammo = 0;
    bool gun_range = false;
    bool saam_visible = false;
    bool saam_solid = false;
    bool saam_locked = false;
    bool special_mark = false;
    bool shake = false;
    std::vector<zuk_math::vec2> saam_points;
    std::vector<score_line> scoreboard;
    bool show_team_scores = false;
    std::wstring team_scores[2];        // own team, other team
    std::vector<text> texts;
    bool common_loaded = false;
    bool hidden = false;                // only popups of priority 200 or more and the radio
    gui::fonts fonts;
    gui::lar common;
    gui::lar aircraft;
    gui::lar map;
    std::string location;
    float map_origin_x = 0, map_origin_y = 0;
    float map_scale = 1.0f;             // map units per world unit
    std::wstring popup_text;
    std::wstring popup_hint;            // a white line under the popup, shown with it
    zuk_math::vec4 popup_color;
    int32_t popup_time = 0;             // ms; drawn while above 0
    int32_t popup_priority = 0;
    std::wstring radio_speaker;
    std::vector<std::wstring> radio_lines;
    zuk_math::vec4 radio_color;
    int32_t radio_time = 0;

    // Stored for the simulation; the drawing does not show them.
    int32_t blink = 0;                  // ms, 0 to 999
    bool afterburner = false;
    bool jammed = false;
    bool external_view = false;
};

} // namespace gui
