// Gun hits, damage with its factors, area damage, kills, explosions, respawn and the hit
// callbacks, with the records the network queues would send.

#include "tests/game/world/world_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace world_test {

namespace {

// Records what the world's kill callback reports, in the order of the calls, so a test can check
// how many kills were counted as well as who was credited.
class world_combat : public served_world {
protected:
    void SetUp() override
    {
        // The base SetUp creates the world, so it has to run before the callback can be stored on
        // it. The callback holds this fixture's address; TearDown destroys the world while the
        // kills vector still exists.
        served_world::SetUp();
        world->on_kill_fn = [this](const std::shared_ptr<game::object> &killer,
                                   const std::shared_ptr<game::object> &victim) { kills.push_back({killer, victim}); };
    }

    // Shared pointers keep both sides alive for the comparison, even after the world has dropped
    // them from its lists. The killer stays empty when nobody is to be credited, as in a crash.
    struct kill {
        std::shared_ptr<game::object> killer, victim;
    };
    std::vector<kill> kills;
};

// Each row fires one round and checks every target, not just the nearest. A live enemy in its way
// loses 60: 100 becomes 40, and 60 becomes 0. One kill is enough to turn the popup from HIT to
// DESTROYED, whichever target it was.
TEST_F(world_combat, gun_hits_every_enemy_on_the_path)
{
    struct target {
        zuk_math::vec3 pos;
        int hp;
        bool ally;
        int hp_after;
    };
    struct scenario {
        const char *name;
        std::vector<target> targets;
        const wchar_t *popup;
    };
    // The shooter is the player 1000 up, firing straight down (gravity keeps the round on
    // its line); hit radius 3.5, sphere 7.
    const scenario scenarios[] = {
        {"two in line", {{{0, 900, 0}, 100, false, 40}, {{0, 800, 0}, 100, false, 40}}, L"HIT"},
        {"the second one dies", {{{0, 900, 0}, 100, false, 40}, {{0, 800, 0}, 60, false, 0}}, L"DESTROYED"},
        {"the first one dies", {{{0, 900, 0}, 60, false, 0}, {{0, 800, 0}, 100, false, 40}}, L"DESTROYED"},
        {"on the sphere's edge and beyond", {{{7, 900, 0}, 100, false, 40}, {{0, 900, 7.01f}, 100, false, 100}}, L"HIT"},
        {"an ally and a dead one are spared", {{{0, 900, 0}, 100, true, 100}, {{0, 850, 0}, 0, false, 0}}, L""},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        world->planes.clear();
        // The popup outlives a pass, so it is emptied here; otherwise the last row, which expects
        // no text at all, would read the text of the row before.
        hud->popup_text.clear();
        hud->popup_time = 0;
        kills.clear();
        const auto shooter = bare_plane({0, 1000, 0});
        world->player = shooter;
        std::vector<std::shared_ptr<game::plane>> planes;
        // Plain pointers are enough, because the planes vector holds the targets for the whole
        // pass.
        std::vector<game::plane *> allies;
        for (const target &t : s.targets) {
            planes.push_back(bare_plane(t.pos, t.hp));
            if (t.ally)
                allies.push_back(planes.back().get());
        }
        // A pair counts as allied when either side is listed, so the result does not depend on the
        // order in which the world passes shooter and target. The locals are captured by
        // reference, so each pass installs its own callback before firing.
        world->is_ally_fn = [&](const std::shared_ptr<game::plane> &a, const std::shared_ptr<game::plane> &b) {
            return std::find(allies.begin(), allies.end(), a.get()) != allies.end() ||
                   std::find(allies.begin(), allies.end(), b.get()) != allies.end();
        };
        world->fire_gun({0, 1000, 0}, {0, -1, 0}, shooter);
        // The round starts at the shooter's own position and still must not hurt it.
        EXPECT_EQ(shooter->hp, 100);
        for (size_t i = 0; i < planes.size(); ++i)
            EXPECT_EQ(planes[i]->hp, s.targets[i].hp_after) << "target " << i;
        EXPECT_EQ(hud->popup_text, s.popup);
        // A bullet to draw in any case.
        EXPECT_EQ(world->phys_world.bullets.size(), 1u);
        // Emptied so that the next pass again expects exactly one bullet.
        world->phys_world.bullets.clear();
    }
}

// The target sits 100 ahead, right on the line of fire, where a local shooter's round would take
// 60. With a remote shooter only the bullet to draw appears: no hit points change and no message
// is queued.
TEST_F(world_combat, a_remote_planes_rounds_hit_nothing_here)
{
    game::network_interface net;
    world->net = &net;
    const auto shooter = bare_plane({0, 0, 0});
    // The record is what makes this plane a remote one; without it the same shot would count as
    // local.
    shooter->net = net.add_plane({1, 3, "kstr", "", 0});
    const auto target = bare_plane({0, 0, 100});
    world->fire_gun({0, 0, 0}, {0, 0, 1}, shooter);
    EXPECT_EQ(target->hp, 100);
    EXPECT_EQ(world->phys_world.bullets.size(), 1u);
    EXPECT_TRUE(net.messages_to_send.empty());
}

// The damage does not fall off with distance: inside the radius every plane goes from 100 to 20.
// The limit itself is included, so 20 is hit and 20.01 is not. A radius of 0 still reaches a plane
// exactly at the centre, while a negative one reaches nothing.
TEST_F(world_combat, area_damage_reaches_to_the_radius)
{
    struct scenario {
        float radius;
        std::vector<int> hp_after;  // of planes at distance 0, 10, 20 and 20.01 from the centre
        bool any;
    };
    const scenario scenarios[] = {
        {20, {20, 20, 20, 100}, true},
        {0, {20, 100, 100, 100}, true},
        {-1, {100, 100, 100, 100}, false},
    };
    const zuk_math::vec3 centre{0, 500, 0};
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.radius);
        world->planes.clear();
        const auto a = bare_plane(centre);
        const auto b = bare_plane(centre + zuk_math::vec3(10, 0, 0));
        const auto c = bare_plane(centre + zuk_math::vec3(0, 0, -20));
        // The distance counts to the plane's position: its own hit radius of 3.5 does not bring it
        // into a blast that ends 0.01 short.
        const auto d = bare_plane(centre + zuk_math::vec3(0, 20.01f, 0));
        // The return value tells whether at least one plane was damaged, so it is false for the
        // negative radius.
        EXPECT_EQ(world->area_damage(centre, s.radius, 80, nullptr), s.any);
        EXPECT_EQ((std::vector<int>{a->hp, b->hp, c->hp, d->hp}), s.hp_after);
    }
    // Nothing left alive to hit.
    world->planes.clear();
    // A dead plane at the very centre is passed over, which leaves the call with nothing to
    // report.
    bare_plane(centre, 0);
    EXPECT_FALSE(world->area_damage(centre, 20, 80, nullptr));
}

// The first hit leaves 40. The second would give -20, is held at 0 and reports the kill. The third
// finds the plane dead already, returns false and adds neither a kill nor an explosion.
TEST_F(world_combat, a_kill_is_counted_once)
{
    const auto shooter = bare_plane({0, 0, 0});
    const auto victim = bare_plane({0, 0, 50}, 100);
    EXPECT_TRUE(world->damage(victim, 60, shooter));
    EXPECT_TRUE(kills.empty());
    EXPECT_TRUE(world->damage(victim, 60, shooter));
    EXPECT_EQ(victim->hp, 0);
    EXPECT_FALSE(world->damage(victim, 60, shooter));
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].killer, shooter);
    EXPECT_EQ(kills[0].victim, victim);
    // One explosion of the dead plane.
    ASSERT_EQ(render_world->explosions.size(), 1u);
    EXPECT_FLOAT_EQ(render_world->explosions[0].radius, 20.0f);
    EXPECT_FLOAT_EQ(render_world->explosions[0].position.z, 50.0f);

    // Refused: empty, allied (itself) and non-integer damage.
    EXPECT_FALSE(world->damage(nullptr, 60, shooter));
    EXPECT_FALSE(world->damage(shooter, 60, shooter));
    // Zero and negative amounts must not change anything; above all, a negative one must not heal.
    // INT32_MIN is included because it has no positive counterpart in an int.
    for (int amount : {0, -60, INT32_MIN}) {
        SCOPED_TRACE(amount);
        world->damage(shooter, amount, nullptr);
        EXPECT_EQ(shooter->hp, 100);
    }
    // The other extreme also ends at exactly 0 instead of wrapping round. It comes without a
    // shooter and is still counted as a kill, the second one here.
    world->damage(shooter, INT32_MAX, nullptr);
    EXPECT_EQ(shooter->hp, 0);
    EXPECT_EQ(kills.size(), 2u);
}

// Runs the physics step with the world's collision handler attached, so the crash takes the same
// path from the ground contact to the kill callback as a real one. No shooter is involved, hence
// the empty killer.
TEST_F(world_combat, a_crash_on_the_real_ground)
{
    world->set_location("msks");
    const auto p = world->add_plane("kstr", nullptr, 0, true, nullptr);
    ASSERT_TRUE(p);
    // The start height is taken from the loaded terrain, so the location has to be set first.
    // Starting 2 above it lets a single step of 16 bring the plane into contact.
    const float ground = world->get_height(0, 0, false);
    p->phys->pos = {0, ground + 2, 0};
    const auto on_hit = [this](const std::shared_ptr<phys::object> &body, const std::shared_ptr<phys::object> &other) {
        world->on_plane_collision(body, other);
    };
    // Counted after the plane is made, so that sounds which started with it are not taken for
    // those of the crash.
    const size_t sounds_before = sound_world->sounds_3d().size();
    world->phys_world.update_planes(16, on_hit);
    EXPECT_EQ(p->hp, 0);
    EXPECT_TRUE(p->render->dead);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_FALSE(kills[0].killer);
    EXPECT_EQ(kills[0].victim, p);
    // The explosion's sound and the crash.
    EXPECT_EQ(sound_world->sounds_3d().size(), sounds_before + 2);
    // Touching the ground again counts nothing.
    world->phys_world.update_planes(16, on_hit);
    EXPECT_EQ(kills.size(), 1u);
    // Another body of the world is no crash.
    world->on_plane_collision(p->phys, std::make_shared<phys::object>());
    EXPECT_EQ(kills.size(), 1u);
}

// The base damage is 60. Half taken is 30 and leaves 70; a factor of 0.34 gives 20.4, which counts
// as 20 and leaves 80; doubled to 120 it kills. A factor that is not a number does no damage, and
// a huge one ends at 0 hit points instead of overflowing. On a network the plain 60 applies
// whatever the factors are.
TEST_F(world_combat, damage_factors_apply_offline_to_the_player_only)
{
    struct scenario {
        const char *name;
        bool networked;
        bool player_shoots;
        bool player_hit;
        // The row without a player has both factors at 0 and still expects the full 60, which
        // shows that neither is used between two other planes.
        float take, inflict;
        int hp_after;
    };
    const scenario scenarios[] = {
        {"player hit, half taken", false, false, true, 0.5f, 1, 70},
        {"player hit, nothing taken", false, false, true, 0, 1, 100},
        {"player hit, factor not a number", false, false, true, NAN, 1, 100},
        {"player hit, huge factor", false, false, true, 1e30f, 1, 0},
        {"player shoots, double dealt", false, true, false, 1, 2, 0},
        {"player shoots, third dealt", false, true, false, 1, 0.34f, 80},
        {"no player involved", false, false, false, 0, 0, 40},
        {"networked, player hit", true, false, true, 0.5f, 1, 40},
        {"networked, player shoots", true, true, false, 1, 2, 40},
    };
    game::network_interface net;
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        world->planes.clear();
        world->net = s.networked ? &net : nullptr;
        world->difficulty.dmg_take = s.take;
        world->difficulty.dmg_inflict = s.inflict;
        const auto shooter = bare_plane({0, 0, 0});
        const auto target = bare_plane({0, 0, 100});
        // The player of the previous row has to go first, or the row without a player would still
        // have one.
        world->player.reset();
        if (s.player_shoots)
            world->player = shooter;
        if (s.player_hit)
            world->player = target;
        world->damage(target, 60, shooter);
        EXPECT_EQ(target->hp, s.hp_after);
    }
}

// A respawn sets position and rotation and restores hit points and missiles in all three roles,
// but only a server queues a message about it.
TEST_F(world_combat, respawn_places_and_refills_and_the_server_tells_once)
{
    struct scenario {
        const char *name;
        std::unique_ptr<game::network_interface> net;
        size_t respawn_messages;
    };
    scenario scenarios[3];
    scenarios[0] = {"offline", nullptr, 0};
    scenarios[1] = {"client", std::make_unique<game::network_interface>(), 0};
    scenarios[2] = {"server", std::make_unique<server_net>(), 1};
    for (scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        world->planes.clear();
        world->net = s.net.get();
        const auto p = bare_plane({5, 5, 5}, 100);
        // The load is the full count and missiles what is left of it, so the refill has to bring 0
        // back to 4. Hit points return to the maximum, which bare_plane set to 100.
        p->missile_load = 4;
        p->missiles = 0;
        p->hp = 0;
        if (s.net)
            p->net = s.net->create_plane("kstr", "", 0);
        // The rotation already has unit length (0.36 + 0.64 = 1), so its components can be
        // compared directly and appear unchanged in the message.
        world->respawn(p, {1, 2.5f, -3}, zuk_math::quat(0, 0.6f, 0, 0.8f));
        EXPECT_EQ(p->hp, 100);
        EXPECT_EQ(p->missiles, 4);
        EXPECT_FLOAT_EQ(p->get_pos().y, 2.5f);
        EXPECT_FLOAT_EQ(p->get_rot().y, 0.6f);
        if (!s.net)
            continue;
        const auto sent = messages(*s.net, "respawn");
        ASSERT_EQ(sent.size(), s.respawn_messages);
        if (!sent.empty()) {
            // The fields are the plane's network id, the position and the rotation as x, y, z, w.
            // Only the last number is written with six decimals.
            EXPECT_EQ(sent[0], "respawn 0 1 2.5 -3 0 0.6 0 0.800000");
        }
        // The whole queue is counted as well, so a message of some other kind would not go
        // unnoticed.
        EXPECT_EQ(s.net->messages_to_send.size(), s.respawn_messages);
    }
    // The interfaces end with this test body while the world lives on until TearDown, so the
    // pointer is dropped. The call after it shows that an empty plane is accepted.
    world->net = nullptr;
    world->respawn(nullptr, {}, {});
}

// Who decides depends on the role. A client's own hit lowers the hit points and is reported, but
// even at 0 the plane does not explode. A hit that is not local kills at once on the client. The
// server sends the resulting hit points, and the explosion after them.
TEST_F(world_combat, plane_damage_over_the_network)
{
    struct scenario {
        const char *name;
        bool server;
        bool local;
        int damage;
        int hp_after;
        // The complete queue in order. The client reports the damage as dealt, 300, not the 100
        // the plane had left, while the server sends the value after it was held at 0.
        std::vector<std::string> sent;
        bool dead;
    };
    const scenario scenarios[] = {
        // The client only reports its hit; the server's answer decides.
        {"client, local hit", false, true, 30, 70, {"plane_take_damage 0 30"}, false},
        {"client, local kill", false, true, 300, 0, {"plane_take_damage 0 300"}, false},
        {"client, the server's hit", false, false, 300, 0, {"explosion 0 0 100 20.000000"}, true},
        {"server, hit", true, true, 30, 70, {"plane_set_hp 0 70"}, false},
        {"server, kill", true, false, 300, 0, {"plane_set_hp 0 0", "explosion 0 0 100 20.000000"}, true},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        std::unique_ptr<game::network_interface> net =
            s.server ? std::make_unique<server_net>() : std::make_unique<game::network_interface>();
        world->net = net.get();
        world->planes.clear();
        render_world->explosions.clear();
        const auto p = bare_plane({0, 0, 100}, 100);
        p->net = net->create_plane("kstr", "", 0);
        p->take_damage(s.damage, *world, s.local);
        EXPECT_EQ(p->hp, s.hp_after);
        EXPECT_EQ(std::vector<std::string>(net->messages_to_send.begin(), net->messages_to_send.end()), s.sent);
        EXPECT_EQ(render_world->explosions.size(), s.dead ? 1u : 0u);
        // The interface is destroyed at the end of each pass, so the world must not keep its
        // address.
        world->net = nullptr;
    }
}

// A strike ends the missile, draws its explosion and damages what lies within the blast. A plane
// killed by it adds an explosion of its own, which makes two in the second row.
TEST_F(world_combat, missile_and_bomb_strikes)
{
    struct scenario {
        const char *name;
        zuk_math::vec3 target_pos;
        int target_hp;
        int time_left;
        int hp_after;
        const wchar_t *popup;
        size_t explosions;
    };
    // Blast radius 20, damage 80, the player launched it; it strikes at the origin.
    const scenario scenarios[] = {
        {"in the blast", {0, 0, 15}, 100, 1000, 20, L"HIT", 1},
        {"killed in the blast", {0, 0, 15}, 80, 1000, 0, L"DESTROYED", 2},
        {"out of the blast", {0, 0, 25}, 100, 1000, 100, L"MISS", 1},
        {"already spent", {0, 0, 15}, 100, 0, 100, L"", 0},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        world->planes.clear();
        world->missiles.clear();
        render_world->explosions.clear();
        hud->popup_text.clear();
        hud->popup_time = 0;
        const auto owner = bare_plane({0, 0, -500});
        world->player = owner;
        const auto target = bare_plane(s.target_pos, s.target_hp);
        auto m = std::make_shared<game::missile>();
        m->phys = std::make_shared<phys::missile>();
        m->time_left = s.time_left;
        // The popup depends on the owner being the player. At 500 from the origin the owner is
        // well outside its own blast.
        m->owner = owner;
        m->target = target;
        world->missiles.push_back(m);
        world->on_missile_collision(m->phys);
        // Zero marks the missile as spent. The last row starts with that value and gets no damage,
        // popup or explosion, so a second contact of the same missile has no effect either.
        EXPECT_EQ(m->time_left, 0);
        EXPECT_EQ(target->hp, s.hp_after);
        EXPECT_EQ(hud->popup_text, s.popup);
        ASSERT_EQ(render_world->explosions.size(), s.explosions);
        if (s.explosions) {
            // The missile's explosion is added before the damage is dealt, so it comes first in
            // the list, ahead of that of a killed plane.
            EXPECT_FLOAT_EQ(render_world->explosions[0].radius, 10.0f);
        }
    }

    world->planes.clear();
    render_world->explosions.clear();
    const auto target = bare_plane({0, 0, 70}, 200);
    auto b = std::make_shared<game::bomb>();
    b->phys = std::make_shared<phys::bomb>();
    world->bombs.push_back(b);
    world->on_bomb_collision(b->phys);
    // The second contact must be ignored. One blast takes 160 and leaves 40 of 200; another would
    // bring the plane to 0 and draw a second explosion.
    world->on_bomb_collision(b->phys);
    EXPECT_TRUE(b->exploded);
    EXPECT_EQ(target->hp, 40);
    ASSERT_EQ(render_world->explosions.size(), 1u);
    EXPECT_FLOAT_EQ(render_world->explosions[0].radius, 40.0f);
    // A body the world does not hold.
    world->on_missile_collision(std::make_shared<phys::missile>());
    world->on_bomb_collision(nullptr);
    EXPECT_EQ(render_world->explosions.size(), 1u);
}

// The hangar has 800 hit points: 500 leaves 300, and the next 900 ends at 0, hides the model and
// explodes. Further damage to the destroyed unit adds no explosion and no message.
TEST_F(world_combat, a_unit_explodes_once)
{
    world->set_location("msks");
    game::network_interface net;
    world->net = &net;
    const auto hangar = world->add_unit("hangar");
    ASSERT_TRUE(hangar);
    hangar->set_pos({0, 100, 0});
    hangar->take_damage(500, *world, true);
    EXPECT_EQ(hangar->hp, 300);
    EXPECT_TRUE(render_world->explosions.empty());
    hangar->take_damage(900, *world, true);
    EXPECT_EQ(hangar->hp, 0);
    EXPECT_FALSE(hangar->render->visible);
    ASSERT_EQ(render_world->explosions.size(), 1u);
    EXPECT_FLOAT_EQ(render_world->explosions[0].radius, 30.0f);
    hangar->take_damage(900, *world, true);
    EXPECT_EQ(render_world->explosions.size(), 1u);
    EXPECT_EQ(messages(net, "explosion"), std::vector<std::string>{"explosion 0 100 0 30.000000"});

    // Without a render object: hit points only.
    auto bare = std::make_shared<game::unit_object>();
    // Made directly instead of by add_unit, so it has no render object. Its hit points still stop
    // at 0, and the count of explosions stays at the hangar's one.
    bare->hp = 10;
    bare->take_damage(50, *world, true);
    EXPECT_EQ(bare->hp, 0);
    EXPECT_EQ(render_world->explosions.size(), 1u);
    world->net = nullptr;
}

} // namespace

} // namespace world_test
