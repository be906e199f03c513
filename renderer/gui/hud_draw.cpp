// One frame of the HUD, on the virtual 1366 x 768 screen (y downward), in this order: popup,
// radio message, zone marks, position line, the readouts around the gun cross with the
// pitch ladder and heading tape, ground rings, missile slots, target marks, map or radar,
// target arrow, weapon, missile alert, team scores, score lines and free texts.

#include "renderer/gui/hud.h"

#include "containers/shared_textures.h"
#include "engine/math/mat4.h"
#include "engine/math/scalar.h"
#include "engine/render/transform.h"
#include "engine/scene/camera.h"
#include "platform/random.h"
#include "renderer/gui/hud_math.h"
#include "renderer/gui/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace gui {
namespace {

using hud_math::to_screen;

// Under the white line that tells how to go on after a mission's result.
const zuk_math::vec4 hint_shadow(0, 0, 0, 0.8f);

// Returns references to the namespace constants, so callers may hold the result. The return after
// the switch serves green and any value outside the enumeration.
const zuk_math::vec4 &color_of(hud_math::hud_color c)
{
    switch (c) {
    case hud_math::hud_color::red: return color_red;
    case hud_math::hud_color::blue: return color_blue;
    case hud_math::hud_color::white: return color_white;
    case hud_math::hud_color::green: break;
    }
    return color_green;
}

// Places a point list built around its own origin, such as the SAAM circle or heading box, at a
// screen position without rewriting the points.
render::draw_params offset(float x, float y, float angle = 0)
{
    render::draw_params p;
    p.x = x;
    p.y = y;
    p.angle = angle;
    return p;
}

// The closed outline of a rectangle, as one strip.
void box(std::vector<zuk_math::vec2> &points, float x0, float y0, float x1, float y1)
{
    points.assign({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
}

// A ring of the unit ring mesh, drawn into the scene.
void draw_ring(color_mesh &ring, const zuk_math::vec3 &at, float size, const zuk_math::vec4 &color)
{
    // One mesh serves the ground mark and every ring mark, so place, scale and colour are all set
    // again for each ring. Height keeps a scale of 1; only the radius grows.
    ring.transform.pos = at;
    ring.transform.rot = zuk_math::quat();
    ring.transform.scale = zuk_math::vec3(size, 1, size);
    ring.set_color(color);
    ring.draw();
}

} // namespace

// Reads the fields and draws them at once, changing only the meshes on the way. The point and mark
// buffers are static and shared by the parts, so each part must assign or clear them before adding
// its own, or the previous part's shapes would be drawn again.
void hud::draw(render &r)
{
    // Sized once, overwritten every frame.
    static std::vector<zuk_math::vec2> points;
    static std::vector<hud_math::ladder_rung> rungs;
    static std::vector<hud_math::tape_mark> marks;
    static std::vector<rect_pair> rects;
    static zuk_math::vec2 fins[3];
    const render::draw_params none;
    wchar_t number[510];

    // Takes doubles so that whole and fractional positions can both be passed; to_screen turns
    // them into the integers draw_text needs.
    auto put = [&](const wchar_t *s, const char *font, double x, double y, const zuk_math::vec4 &color) {
        return fonts.draw_text(r, s, font, to_screen(x), to_screen(y), color);
    };
    auto width = [&](const wchar_t *s, const char *font) { return fonts.get_text_width(s, font); };
    auto layer = [&](gui::lar &layout, int id, double x, double y, const zuk_math::vec4 &color, float angle = 0,
                     float scale = 1) { layout.draw(r, id, to_screen(x), to_screen(y), color, angle, scale); };

    // Popup. A hidden HUD shows only popups of priority 200 or more.
    if (popup_time > 0) {
        if (hidden && popup_priority < 200)
            return;
        const int w = width(popup_text.c_str(), "Zurich30");
        // The box is 10 units wider than the caption on both sides: a width of 200 gives 573 to
        // 793, with the text starting at 583.
        const int x0 = (1366 - (w + 20)) / 2;
        const int x1 = (w + 20 + 1366) / 2;
        box(points, static_cast<float>(x0), 313, static_cast<float>(x1), 343);
        r.draw_lines(points, popup_color, none, true);
        // Dark copies under the caption and its hint keep them readable over ground, smoke and
        // sky (a green result over green land).
        put(popup_text.c_str(), "Zurich30", (1366 - w) / 2 + 2, 313, hint_shadow);
        put(popup_text.c_str(), "Zurich30", (1366 - w) / 2, 311, popup_color);
        if (!popup_hint.empty()) {
            // The hint is centred by its own width, in its smaller font, independently of the
            // caption above.
            const int hx = (1366 - width(popup_hint.c_str(), "Zurich20")) / 2;
            put(popup_hint.c_str(), "Zurich20", hx + 2, 354, hint_shadow);
            put(popup_hint.c_str(), "Zurich20", hx, 352, color_white);
        }
    }

    // Radio message: speaker, underline, then the lines between "<< " and " >>".
    if (radio_time > 0) {
        const int w = width(radio_speaker.c_str(), "Zurich30");
        put(radio_speaker.c_str(), "Zurich30", (1366 - w) / 2, 50, radio_color);
        points.assign({{static_cast<float>((1366 - w) / 2), 85}, {static_cast<float>((w + 1366) / 2), 85}});
        r.draw_lines(points, radio_color, none, true);
        int y = 95;
        for (std::size_t i = 0; i < radio_lines.size(); ++i) {
            // A single line is both first and last, and so gets both brackets.
            const bool first = i == 0;
            const bool last = i + 1 == radio_lines.size();
            const wchar_t *line = radio_lines[i].c_str();
            int lw = width(line, "Zurich30");
            if (first)
                lw += width(L"<< ", "Zurich30");
            if (last)
                lw += width(L" >>", "Zurich30");
            // The brackets count in the centred width, and each draw_text result moves x to the
            // next piece. With a line of 100 and brackets of 20, lw is 140, so the pieces start at
            // 613, 633 and 733.
            int x = (1366 - lw) / 2;
            if (first)
                x += fonts.draw_text(r, L"<< ", "Zurich30", x, y, radio_color);
            x += fonts.draw_text(r, line, "Zurich30", x, y, color_white);
            if (last)
                fonts.draw_text(r, L" >>", "Zurich30", x, y, radio_color);
            y += 35;
        }
    }

    // A hidden HUD: nothing else.
    if (hidden)
        return;

    // Shake of the gun cross and the radar.
    float sx = 0, sy = 0;
    if (shake) {
        // Each axis gets its own value every frame: a remainder of 0 to 1999 becomes -5 to 4.995
        // units.
        sx = static_cast<float>(platform::rand15() % 2000 - 1000) * 0.005f;
        sy = static_cast<float>(platform::rand15() % 2000 - 1000) * 0.005f;
    }

    const zuk_math::mat4 view_projection =
        zuk_scene::get_camera().get_view_matrix() * zuk_render::transform::get().projection;
    // Callers must test the result before using `screen`. The target arrow further down also
    // relies on a failed projection leaving `screen` as it was.
    auto visible = [&](const zuk_math::vec3 &p, zuk_math::vec2 &screen) {
        return hud_math::project(view_projection, p, r.width, r.height, screen);
    };

    // Zones: icons on the screen, the others as meshes in the scene.
    for (zone &z : zones) {
        if (!z.icon) {
            z.mesh.draw();
            continue;
        }
        zuk_math::vec2 p;
        if (visible(z.position, p))
            layer(common, 173, p.x, p.y, color_green);
    }

    // Position line.
    std::swprintf(number, 510, L"pos   %ld   %ld   %ld", static_cast<long>(hud_math::trunc_ll(position.x)),
                  static_cast<long>(hud_math::trunc_ll(position.y)), static_cast<long>(hud_math::trunc_ll(position.z)));
    fonts.draw_text(r, number, "Zurich14", 20, 748, color_green);

    // Flight readouts turn red during a missile alert.
    const zuk_math::vec4 &c = alerts.empty() ? color_green : color_red;

    // Gun cross block.
    zuk_math::vec2 aim;
    // Everything up to the end of the heading tape hangs on this test: with the aim point off
    // screen, the readouts, SAAM circle, ground mark and ladder are not drawn either.
    if (visible(aim_point, aim)) {
        // The block is placed relative to gx and gy, so one shake offset moves all of it together.
        const float gx = aim.x - 1 + sx;
        const float gy = aim.y + sy;

        put(L"SPEED", "Zurich14", gx - 210, gy - 33, c);
        std::swprintf(number, 510, L"%4d", static_cast<int>(speed));
        put(number, "OCRB15", gx - 212, gy - 8, c);
        put(L"ALT", "Zurich14", gx + 170, gy - 33, c);
        std::swprintf(number, 510, L"%5d", static_cast<int>(altitude));
        put(number, "OCRB15", gx + 158, gy - 8, c);

        layer(common, 10, gx - 150, gy, c);
        layer(common, 16, gx + 150, gy, c);
        if (speed_mark)
            layer(common, 5, gx - 245, gy + 2, c);
        // The cross and the special mark are always green; only the parts drawn with `c` turn red
        // during an alert.
        layer(common, gun_range ? 141 : 2, gx, gy, color_green);

        // The last argument of draw_lines is true for connected strips and false for separate
        // point pairs, so saam_solid decides between an unbroken circle and a broken one.
        if (saam_visible)
            r.draw_lines(saam_points, saam_locked ? color_red : color_green, offset(gx, gy), saam_solid);
        if (special_mark)
            layer(common, 145, gx, gy, color_green);

        zuk_math::vec2 mark;
        // The connecting line needs both ends, so it is drawn only when the mark projects too. Its
        // points are already screen positions, hence no offset.
        if (show_marks && visible(ground_mark.position, mark)) {
            draw_ring(ring_mesh, ground_mark.position, ground_mark.size, ground_mark.color);
            points.assign({{gx, gy}, mark});
            r.draw_lines(points, ground_mark.color, none, true);
        }

        if (show_ladder) {
            // Pitch ladder: rungs every 5 degrees, turned with the roll about the gun cross.
            const float roll = angles.z;
            // Text is not rotated by draw_text, so the label positions are turned by hand through
            // the same -roll that the rungs get from draw_lines. The digits themselves stay
            // upright.
            const float co = std::cos(-roll);
            const float si = std::sin(-roll);
            rungs.clear();
            hud_math::ladder_rungs(angles.x * 180 / zuk_math::pi, rungs);
            // Cleared once, before both sides: ladder_segments adds to the list, and a single
            // draw_lines call after the loops draws left and right together.
            points.clear();
            for (const int side : {1, -1}) {
                const float s = static_cast<float>(side);
                for (const hud_math::ladder_rung &rung : rungs) {
                    hud_math::ladder_segments(rung, side, points);
                    // The sign is dropped, so rungs j = 2 and j = -2 both read 10.
                    std::swprintf(number, 510, L"%lld", 5 * (rung.j < 0 ? -rung.j : rung.j));
                    const int w = width(number, "Zurich12");
                    // This is the point (120 * s, rung.y) turned about the gun cross. With no roll
                    // it comes to gx + 120 or gx - 120, at the height gy + rung.y.
                    const float lx = 120 * s * co - rung.y * si + gx;
                    const float ly = rung.y * co + 120 * s * si + gy;
                    put(number, "Zurich12", lx - w / 2, ly - 6, c);
                }
            }
            r.draw_lines(points, c, offset(gx, gy, -roll), false);

            // Heading box and tape.
            const float hd = angles.y * 180 / zuk_math::pi;
            std::swprintf(number, 510, L"%lld", hud_math::heading_value(hd));
            put(number, "Zurich12", gx - width(number, "Zurich12") / 2, gy - 163, c);
            layer(common, 1, gx, gy, c);
            // Built around the origin and moved to gy - 156, the box spans gy - 163 to gy - 149;
            // its top is where the heading number starts.
            box(points, -20, -7, 20, 7);
            r.draw_lines(points, c, offset(gx, gy - 156), true);

            marks.clear();
            hud_math::heading_tape(hd, marks);
            points.clear();
            for (const hud_math::tape_mark &m : marks) {
                // A negative letter means a plain tick, collected as a point pair for the one
                // draw_lines call below. Other marks index compass_letters and are drawn straight
                // away, in green even during an alert.
                if (m.letter < 0) {
                    points.push_back({m.x, -3});
                    points.push_back({m.x, 3});
                    continue;
                }
                const wchar_t *letter = hud_math::compass_letters[m.letter];
                put(letter, "Zurich14", gx + m.x - width(letter, "Zurich14") / 2, gy - 156 - 9, color_green);
            }
            r.draw_lines(points, c, offset(gx, gy - 156), false);
        }
    }

    // Ground rings.
    if (show_marks)
        for (const ring_mark &m : ring_marks)
            draw_ring(ring_mesh, m.position, m.size, m.color);

    // Missile slots, centred below the screen's centre.
    const int n = static_cast<int>(missile_slots.size());
    // The two flags are independent: alt picks the layer and red picks the colour. No slots means
    // no passes, so slot_offset is never asked about a count of zero.
    for (int i = 0; i < n; ++i) {
        const slot &s = missile_slots[static_cast<std::size_t>(i)];
        aircraft.draw(r, s.alt ? slot_layer_alt : slot_layer, 683 + hud_math::slot_offset(i, n), 414,
                      s.red ? color_red : color_green, 0, 1);
    }

    // Target marks; the nearest target (allies aside) also picks the radar's range.
    int nearest = 100000000;
    // A separate pass, because targets that are off screen or not drawn still count for the
    // radar's range. Only kind 2 is left out; ground units and missiles count. With nothing to
    // count, the large starting value goes to radar_range.
    for (const target &t : targets)
        if (t.kind != 2)
            nearest = std::min(nearest, hud_math::trunc_int((position - t.position).length()));
    for (const target &t : targets) {
        const int d = hud_math::trunc_int((position - t.position).length());
        const hud_math::target_look look = hud_math::look_of_target(t.kind, t.lock, d, !missile_slots.empty());
        zuk_math::vec2 p;
        // look.drawn comes first, so a target that is not to be shown is never projected, and p is
        // used only after a successful projection.
        if (!look.drawn || !visible(t.position, p))
            continue;
        const zuk_math::vec4 &k = color_of(look.color);
        // locked_box and lock_mark are layer ids in which 0 means nothing to draw. The box is red
        // whatever colour the mark has.
        if (look.locked_box)
            layer(common, look.locked_box, p.x, p.y, color_red);
        // A mark is made of two consecutive layers, so look.mark must name the first of the pair.
        layer(common, look.mark, p.x, p.y, k);
        layer(common, look.mark + 1, p.x, p.y, k);
        if (look.lock_mark)
            layer(common, look.lock_mark, p.x, p.y, k);
        if (!look.texts)
            continue;
        if (look.distance_text) {
            std::swprintf(number, 510, L"%d", d);
            put(number, "Zurich14", p.x + 17, p.y - 25, k);
        }
        if (t.tgt)
            put(L"TGT", "Zurich14", p.x - 40, p.y - 25, color_red);
        put(t.name.c_str(), "Zurich14", p.x + 17, p.y - 10, k);
        put(t.label.c_str(), "Zurich14", p.x + 17, p.y + 4, k);
    }

    // Map or radar.
    const float yaw = angles.y;
    if (show_map) {
        layer(map, 350, 250, 518, color_white);
        // World x and z are taken from the map's origin, scaled, and counted from the map's place
        // at (250, 518). With origin 0 and scale 0.01, a plane at x 5000, z -2000 lands at (300,
        // 498).
        layer(common, 181, (position.x - map_origin_x) * map_scale + 250, (position.z - map_origin_y) * map_scale + 518,
              color_green, zuk_math::pi - yaw);
    } else {
        // Truncated once and then used for the background, frame, layers and letters alike, so
        // that they shake as one and do not drift apart by a unit.
        const int cx = hud_math::trunc_int(sx + 185);
        const int cy = hud_math::trunc_int(sy + 628);
        const float fx = static_cast<float>(cx);
        const float fy = static_cast<float>(cy);
        const int range = hud_math::radar_range(nearest);
        const float reach = static_cast<float>(range);

        // The background is centred on (cx, cy): without shake it covers x 105 to 265 and y 548 to
        // 708. The white texture takes its dark, half transparent look from the colour argument.
        rects.assign(1, rect_pair{cx - 80, cy - 80, 160, 160, 0, 0, 1, 1});
        r.draw_rects(rects, renderer::get_white_texture(), zuk_math::vec4(0, 0.02f, 0, 0.5f), none);

        zuk_math::vec2 o;
        // Zones beyond the radar's reach are skipped. The layer changes at 5000 and the scale at
        // 1000, so a range of 10000 gives layer 207 at 0.6, 5000 gives 208 at 0.6, and 1000 gives
        // 208 at 1.6.
        for (const zuk_math::vec3 &e : jammers)
            if (hud_math::radar_point(position, yaw, e, reach, o))
                layer(common, range > 5000 ? 207 : 208, fx + o.x, fy + o.y, color_green, 0,
                      range > 1000 ? 0.6f : 1.6f);

        points.assign({{fx - 80, fy + 80}, {fx - 80, fy - 80}, {fx + 80, fy - 80}, {fx + 80, fy + 80}, {fx - 80, fy + 80}});
        r.draw_lines(points, color_green, none, true);

        layer(common, 214, cx, cy, color_green);
        // Follows the same two limits: above 5000 two extra layers are drawn, above 1000 one, and
        // at 1000 or less none.
        if (range > 5000) {
            layer(common, 211, cx, cy, color_green);
            layer(common, 212, cx, cy, color_green);
        } else if (range > 1000) {
            layer(common, 213, cx, cy, color_green);
        }
        layer(common, 183, cx, cy, color_green);

        const float co = std::cos(yaw);
        const float si = std::sin(yaw);
        // The letters circle the centre at 70 units as the plane turns. At yaw 0, N is at the top
        // and E at the right; at yaw pi / 2, N has moved to the right and W is at the top. The
        // small constants shift each letter, since text is placed by its top left.
        put(L"N", "Zurich14", fx + 70 * si - 4, fy - 70 * co - 8, color_green);
        put(L"S", "Zurich14", fx - 70 * si - 3, fy + 70 * co - 8, color_green);
        put(L"E", "Zurich14", fx + 70 * co - 3, fy + 70 * si - 8, color_green);
        put(L"W", "Zurich14", fx - 70 * co - 5, fy - 70 * si - 8, color_green);

        // Half of a 60 degree wedge pointing up: the ends lie 45 units to either side and about 78
        // above the centre, just inside the frame's 80.
        const float wedge_x = 90 * std::sin(zuk_math::pi / 6);
        const float wedge_y = 90 * std::cos(zuk_math::pi / 6);
        points.assign({{fx - wedge_x, fy - wedge_y}, {fx, fy}, {fx + wedge_x, fy - wedge_y}});
        r.draw_lines(points, color_green, none, true);

        // Goes through all targets again, whether or not they had a mark on the screen; only the
        // radar's reach decides here.
        for (const target &t : targets) {
            if (!hud_math::radar_point(position, yaw, t.position, reach, o))
                continue;
            const hud_math::radar_look look = hud_math::look_on_radar(t.kind);
            // The symbol is turned by the difference in yaw, so a target on the player's own
            // heading gets angle 0.
            layer(common, look.layer, fx + o.x, fy + o.y, color_of(look.color), yaw - t.yaw);
        }
    }

    // Arrow toward the target. A point off screen keeps last frame's place, except the
    // tip F, which starts at the corner every frame.
    if (has_target_dir) {
        const hud_math::arrow a = hud_math::arrow_geometry(aim_point, target_dir);
        zuk_math::vec2 b;
        // The arrow is drawn only when its point b projects; f and the fins may fail without
        // stopping it.
        if (visible(a.b, b)) {
            zuk_math::vec2 f(0, 0);
            visible(a.f, f);
            for (int i = 0; i < 3; ++i)
                visible(a.fins[i], fins[i]);
            // One strip draws the line from b to f once and joins each of the three fins to both
            // of its ends.
            points.assign({b, f, fins[0], b, fins[1], f, fins[2], b});
            r.draw_lines(points, color_green, none, true);
        }
    }

    // Weapon: picture, gauge, caption and rounds left.
    aircraft.draw(r, 401 + weapon_mode, 1256, 708, color_green, 0, 1);
    aircraft.draw(r, 406 + weapon_mode, 1256, 708, color_green, 0, 1);
    fonts.draw_text(r, weapon_name.c_str(), "NowGE20", 1176, 648, color_green);
    std::swprintf(number, 510, L"%d", static_cast<int>(ammo));
    // The count is right-aligned at 1221, so more digits extend it to the left: a width of 50
    // starts it at 1171.
    fonts.draw_text(r, number, "ZurichXCnBT52", 1221 - width(number, "ZurichXCnBT52"), 665, color_green);

    // Missile alert: a caption and one pointer per approaching missile.
    if (!alerts.empty()) {
        box(points, 608, 235, 758, 260);
        r.draw_lines(points, c, none, true);
        fonts.draw_text(r, L"MISSILE ALERT", "Zurich20", 623, 235, c);
        const zuk_math::vec3 e = zuk_scene::get_camera().get_rot().get_euler();
        // The part of the angle common to all pointers, worked out once. It takes in the camera's
        // yaw as well as the plane's, so the pointers also turn when the view does.
        const float a0 = 0.77f - (e.y + yaw + zuk_math::pi);
        for (const float a : alerts)
            common.draw(r, 170, 683, 384, color_red, a + a0, 1);
    }

    // Team scores either side of the top centre.
    if (show_team_scores) {
        const wchar_t *own = team_scores[0].c_str();
        // The own score ends at 653 and the other starts at 713, which leaves a gap of 60 centred
        // on 683, however many digits either has.
        fonts.draw_text(r, own, "ZurichXCnBT52", 653 - width(own, "ZurichXCnBT52"), 0, color_blue);
        fonts.draw_text(r, team_scores[1].c_str(), "ZurichXCnBT52", 713, 0, color_red);
    }

    // Score lines; a hidden line keeps its row.
    int row = 5;
    for (const score_line &line : scoreboard) {
        if (line.value >= 0) {
            wchar_t place[32];
            std::swprintf(place, 32, L"%2d", static_cast<int>(line.value));
            fonts.draw_text(r, place, "Zurich14", 10, row, color_green);
            fonts.draw_text(r, line.name.c_str(), "Zurich14", 40, row, color_green);
            // Right-aligned at 240, while the place and the name start at 10 and 40. Nothing is
            // clipped, so a long name can run into this text.
            fonts.draw_text(r, line.text.c_str(), "Zurich14", 240 - width(line.text.c_str(), "Zurich14"), row,
                            color_green);
        }
        row += 20;
    }

    // Free texts.
    for (const auto &t : texts)
        fonts.draw_text(r, t.text.c_str(), t.font.c_str(), t.x, t.y, color_green);
}

} // namespace gui
