#pragma once
// The game world over the real parts: the synthetic served folder (location "msks", aircraft
// "kstr" and "ksts") read through the game's provider stack, with our test tables and sound
// banks beside it, the physics world, the renderer's world on the capturing back end and the
// sound world on OpenAL Soft's loopback device. Network peers are plain network interfaces.

#include "game/network_interface.h"
#include "game/world.h"
#include "renderer/gui/hud.h"
#include "renderer/world.h"
#include "sound/world.h"
#include "tests/containers/served_textures_test.h"
#include "tests/renderer/synthetic_stack.h"
#include "tests/support/capture_log.h"

#include <memory>
#include <string>
#include <vector>

namespace world_test {

// What the served folder's parameter files give.
constexpr float kstr_hp = fixtures::synthetic_served::aircraft_hit_points[0];
constexpr float ksts_hp = fixtures::synthetic_served::aircraft_hit_points[1];
constexpr float cruise_kmh = 500;

// Test tables: "kstr" carries 3 missiles "_MISSILE" and 5 bombs "UGB"; "ksts" only missiles.
// Difficulty levels "first" (ammo factor 0.5) and "last".
extern const char *const aircrafts_xml;
extern const char *const difficulty_xml;
extern const char *const objects_xml;

// A server: answers is_server true.
class server_net : public game::network_interface {
public:
    bool is_server() const override { return true; }
};

// Messages that start with `word`.
std::vector<std::string> messages(const game::network_interface &net, const std::string &word);

class served_world : public containers_test::served_textures_test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The served folder's files before they are written: by default our test tables take the
    // place of the program's own.
    virtual void edit_layout(fixtures::served_game_layout &layout);

    // A plane at `pos` facing +z with its physics, no render model and no description.
    std::shared_ptr<game::plane> bare_plane(const zuk_math::vec3 &pos, int hp = 100, float radius = 3.5f);

    renderer_test::synthetic_stack served;
    test_support::capture_log log;
    // Made after the capturing back end is current, gone before it goes.
    std::unique_ptr<renderer::world> render_world;
    std::unique_ptr<gui::hud> hud;
    std::unique_ptr<sound::world> sound_world;
    std::unique_ptr<game::world> world;
};

} // namespace world_test
