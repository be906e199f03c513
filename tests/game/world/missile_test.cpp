// Missiles and bombs made by the world with the synthetic folder's weapon parameters: their
// constants, guidance by kind, the proximity fuse and a bomb's fall and blast on the flat
// ground of a world without a location (height 0 everywhere), with the real physics.

#include "tests/game/world/world_fixture.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace world_test {

namespace {

using zuk_math::vec3;

// Milliseconds per step. Speeds are in metres per second, so a step covers speed * 0.1: a target
// at 100 m/s moves 10 m and a missile at 500 m/s flies 50 m. The expected leads and fuse distances
// below are worked out from this value and change with it.
constexpr int dt = 100;

// Allowed error for compared vectors. It has to stay below 0.0002, the height of the expected
// direction for a far "_4AGM", or that row could no longer tell a slight climb from level flight.
constexpr float tolerance = 1e-4f;

// A turn of `angle` radians about the x axis: a negative angle lifts the nose.
zuk_math::quat pitch(float angle) { return zuk_math::quat(std::sin(angle / 2), 0, 0, std::cos(angle / 2)); }

class missiles : public served_world {
protected:
    // The base setup runs first because the kill counter is hooked onto the world right after it.
    // The handler captures the fixture and counts kills without looking at who killed whom.
    void SetUp() override
    {
        served_world::SetUp();
        world->on_kill_fn = [this](const std::shared_ptr<game::object> &, const std::shared_ptr<game::object> &) {
            ++kills;
        };
    }

    // Passes true as the last argument, so the physics steps the missile as well. The state is
    // written straight into the physics body after creation. Target and owner stay unset, so a
    // test that needs guidance or popups has to assign them itself.
    std::shared_ptr<game::missile> launch(const char *id, const vec3 &pos, const vec3 &vel,
                                          const zuk_math::quat &rot = {})
    {
        auto m = world->add_missile(id, fhm_mesh(), true);
        m->phys->pos = pos;
        m->phys->vel = vel;
        m->phys->rot = rot;
        return m;
    }

    // Brings the shared world back to empty between the rows of a table, so that a plane, popup or
    // explosion of one row cannot satisfy or spoil the checks of the next. Units are not touched:
    // a test that adds them has to clear them itself.
    void clear()
    {
        world->planes.clear();
        world->missiles.clear();
        world->bombs.clear();
        world->player.reset();
        render_world->explosions.clear();
        hud->popup_text.clear();
        hud->popup_time = 0;
        kills = 0;
    }

    int kills = 0;
};

TEST_F(missiles, constants_by_weapon_id)
{
    struct row {
        const char *id;
        int kind;
        float radius, damage;
        int time_left;
        // The cosine of the homing angle, so a narrower cone has a larger value. An id without
        // parameters gets 1, the cosine of 0, which is a cone with no width, together with a
        // lifetime of 0.
        float homing_cos;
    };
    // Lifetimes and homing angles (radians) of the synthetic weapon parameters.
    const row rows[] = {
        {"_MISSILE", game::missile_plain, 20, 80, 10000, std::cos(1.0f)},
        {"SAAM", game::missile_saam, 20, 80, 12000, std::cos(1.2f)},
        {"_4AGM", game::missile_4agm, 30, 120, 12000, std::cos(0.9f)},
        {"LAGM", game::missile_lagm, 30, 120, 15000, std::cos(0.8f)},
        {"saam", game::missile_plain, 20, 80, 0, 1},   // ids compare exactly
        {"unknown", game::missile_plain, 20, 80, 0, 1}, // nothing in the file
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.id);
        const auto m = world->add_missile(r.id, fhm_mesh(), true);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, r.kind);
        EXPECT_EQ(m->radius, r.radius);
        EXPECT_EQ(m->damage, r.damage);
        EXPECT_EQ(m->time_left, r.time_left);
        EXPECT_FLOAT_EQ(m->homing_cos, r.homing_cos);
        EXPECT_FALSE(m->render.empty());
        // A missile made with true goes to the end of two lists: the world's, which holds the game
        // object, and the physics', which holds its body. Both must refer to the same missile.
        EXPECT_EQ(world->missiles.back(), m);
        EXPECT_EQ(world->phys_world.missiles.back(), m->phys);
    }
    // A null id or a null plane gives an empty pointer instead of an object. The sizes checked
    // afterwards show that these calls left nothing behind in the world's lists: six rows, six
    // missiles.
    EXPECT_FALSE(world->add_missile(nullptr, fhm_mesh(), true));
    EXPECT_FALSE(world->add_bomb(nullptr, fhm_mesh()));
    EXPECT_FALSE(world->add_plane_missile(nullptr, nullptr));
    EXPECT_FALSE(world->add_plane_bomb(nullptr));
    EXPECT_EQ(world->missiles.size(), std::size(rows));
    EXPECT_TRUE(world->bombs.empty());

    // A remote missile is stepped by the world update, not by the physics.
    const size_t stepped = world->phys_world.missiles.size();
    const auto remote = world->add_missile("_MISSILE", fhm_mesh(), false);
    EXPECT_EQ(world->phys_world.missiles.size(), stepped);

    // The blast radius of 80 and damage of 160 are what the fall test further down relies on,
    // where a plane with 200 hit points is left with 40.
    const auto b = world->add_bomb("UGB", fhm_mesh());
    EXPECT_EQ(b->radius, 80);
    EXPECT_EQ(b->damage, 160);
    EXPECT_FALSE(b->exploded);
    EXPECT_FLOAT_EQ(b->phys->gravity, 9.8f);
    EXPECT_FALSE(b->render.empty());
}

TEST_F(missiles, planes_launch_their_missile_or_their_special_weapon)
{
    const auto p = world->add_plane("kstr", "pilot", 0, false, nullptr);
    ASSERT_TRUE(p);
    // With no special weapon selected and no network record, the plane's ordinary missile is made,
    // and it has no record because the world has no network yet.
    const auto m = world->add_plane_missile(p, nullptr);
    EXPECT_EQ(m->kind, game::missile_plain);
    EXPECT_EQ(m->time_left, 10000);  // "_MISSILE"
    EXPECT_FALSE(m->net);
    EXPECT_TRUE(m->owner.expired());  // the launching code sets owner and target

    const auto b = world->add_plane_bomb(p);
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->phys->gravity, 9.8f);  // "UGB"

    // Networked: a local record is made for the plane's missile; a received one is kept.
    server_net net;
    // The world keeps a plain pointer to this local object, so it has to be set back to null
    // before the test ends and the object is destroyed.
    world->net = &net;
    p->net = net.create_plane("kstr", "pilot", 0);
    p->special_selected = true;
    // With a network set and no record passed in, the call creates a record itself and marks it
    // local. The missile is then this side's to fly, so its body goes into the physics list.
    const auto local = world->add_plane_missile(p, nullptr);
    ASSERT_TRUE(local->net);
    EXPECT_TRUE(local->net->local);
    EXPECT_EQ(world->phys_world.missiles.back(), local->phys);
    const auto record = net.add_missile({2, 7, 9, true});
    ASSERT_TRUE(record);
    // Passing a record in makes the missile remote: it keeps that very record, and the last body
    // in the physics list is still another missile's.
    const auto remote = world->add_plane_missile(p, record);
    EXPECT_EQ(remote->net, record);
    EXPECT_TRUE(remote->is_remote());
    EXPECT_NE(world->phys_world.missiles.back(), remote->phys);
    // Units never attach their record.
    const auto unit_missile = world->add_unit_missile("_MISSILE", nullptr, record);
    // Although a record was passed, the unit's missile carries none. The record still has an
    // effect: the body is not the one last added to the physics.
    EXPECT_FALSE(unit_missile->net);
    EXPECT_NE(world->phys_world.missiles.back(), unit_missile->phys);
    world->net = nullptr;
}

TEST_F(missiles, guidance_by_kind)
{
    // The launcher's condition decides whether a SAAM stays guided, and whether popups appear. A
    // dead launcher still exists with 0 hit points, while a gone one has been destroyed, so the
    // missile's link to it has expired.
    enum class owner_state { none, alive, dead, gone, player };
    struct scenario {
        const char *name;
        const char *id;
        vec3 missile_pos;
        zuk_math::quat rot;
        vec3 target_pos;
        vec3 target_vel;
        int target_hp;
        owner_state owner;
        std::optional<vec3> direction;  // none: left as it was
        bool keeps_target;
        // Whether the target is told of the missile through its incoming list. In the rows below,
        // the plain missile and the SAAM report while they keep their target, and the two ground
        // attack kinds do not, even while they steer.
        bool reported;
        const wchar_t *popup;
    };
    const vec3 unset{0, 0, 0};
    // Height of the unit vector along (0, sin 0.2, 1000): the level offset of 1000 to the target
    // joined with the upward part of the heading. As sin 0.2 is about 0.1987, the height is about
    // 0.0002 and the forward part nearly 1, so the missile flies almost level and does not descend
    // yet.
    const float far_y = std::sin(0.2f) / std::sqrt(1000.0f * 1000.0f + std::sin(0.2f) * std::sin(0.2f));
    // The unit direction to the target with a full unit of down added, then normalized again. From
    // 300 up and 2000 away, (0, -0.148, 0.989) becomes (0, -1.148, 0.989) and then about (0,
    // -0.758, 0.653), much steeper than the straight line.
    const vec3 dive = (vec3(0, -300, 2000).normalized() - vec3(0, 1, 0)).normalized();
    // The cones follow from the homing angles: 1 radian for "_MISSILE" and 1.2 for "SAAM". A
    // target straight to the side is at about 1.57 radians, outside both. The last row puts
    // missile and target at one point, where the offset has no direction: the expected result is
    // the x axis, a valid unit vector.
    const scenario scenarios[] = {
        // The target 1000 ahead, moving 100 m/s sideways: aimed 10 m ahead of it in a 100 ms step.
        {"plain: inside the cone, with lead", "_MISSILE", {0, 1000, 0}, {}, {0, 1000, 1000}, {100, 0, 0}, 100,
         owner_state::alive, vec3(10, 0, 1000).normalized(), true, true, L""},
        {"plain: a live target behind is lost", "_MISSILE", {0, 1000, 0}, {}, {0, 1000, -1000}, {}, 100,
         owner_state::player, std::nullopt, false, false, L""},
        {"plain: a dead target behind is still chased", "_MISSILE", {0, 1000, 0}, {}, {0, 1000, -1000}, {}, 0,
         owner_state::alive, vec3(0, 0, -1), true, true, L""},
        {"SAAM: a live launcher guides", "SAAM", {0, 1000, 0}, {}, {0, 1100, 1000}, {}, 100, owner_state::alive,
         vec3(0, 100, 1000).normalized(), true, true, L""},
        {"SAAM: a launcher shot down", "SAAM", {0, 1000, 0}, {}, {0, 1000, 1000}, {}, 100, owner_state::dead,
         std::nullopt, false, false, L""},
        {"SAAM: a launcher gone", "SAAM", {0, 1000, 0}, {}, {0, 1000, 1000}, {}, 100, owner_state::gone,
         std::nullopt, false, false, L""},
        {"SAAM: the player's, out of the cone", "SAAM", {0, 1000, 0}, {}, {1000, 1000, 0}, {}, 100,
         owner_state::player, std::nullopt, false, false, L"MISS"},
        {"LAGM: 300 above the ground dives", "LAGM", {0, 300, 0}, {}, {0, 0, 2000}, {}, 100, owner_state::alive,
         dive, true, false, L""},
        {"LAGM: 40 above the ground and 800 away flies level", "LAGM", {0, 40, 0}, {}, {0, 0, 800}, {}, 100,
         owner_state::alive, vec3(0, 0, 1), true, false, L""},
        {"LAGM: 40 above the ground and 300 away aims", "LAGM", {0, 40, 0}, {}, {0, 0, 300}, {}, 100,
         owner_state::alive, vec3(0, -40, 300).normalized(), true, false, L""},
        {"_4AGM: far, the heading's climb", "_4AGM", {0, 500, 0}, pitch(-0.2f), {0, 0, 1000}, {}, 100,
         owner_state::alive, vec3(0, far_y, 1000 * far_y / std::sin(0.2f)), true, false, L""},
        {"_4AGM: near, straight at it", "_4AGM", {0, 500, 0}, pitch(-0.2f), {30, 0, 30}, {}, 100,
         owner_state::alive, vec3(30, -500, 30).normalized(), true, false, L""},
        {"_4AGM: on the target with no lead", "_4AGM", {5, 500, 5}, {}, {5, 500, 5}, {}, 100, owner_state::alive,
         vec3(1, 0, 0), true, false, L""},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        clear();
        // The target is made before the owner, so the owner is the last plane in the world's list.
        // Removing a launcher that is gone relies on this order.
        const auto target = bare_plane(s.target_pos, s.target_hp);
        target->phys->vel = s.target_vel;
        std::shared_ptr<game::plane> owner;
        if (s.owner != owner_state::none) {
            owner = bare_plane({0, 2000, -3000}, s.owner == owner_state::dead ? 0 : 100);
            if (s.owner == owner_state::player)
                world->player = owner;
        }
        const auto m = launch(s.id, s.missile_pos, {}, s.rot);
        m->target = target;
        m->owner = owner;
        // Both strong references have to go, the list's and the local one, before the missile's
        // weak link to its owner expires.
        if (s.owner == owner_state::gone) {
            world->planes.pop_back();
            owner.reset();
        }

        m->update_guidance(dt, *world);
        // Without an expected direction the missile must not have been steered, so its direction
        // still has the zero length it started with.
        if (s.direction)
            test_support::expect_near(m->phys->target_dir, *s.direction, tolerance);
        else
            EXPECT_EQ(m->phys->target_dir.length(), unset.length());
        EXPECT_EQ(!m->target.expired(), s.keeps_target);
        // Asserted, not just expected, because the first entry is read next. That entry is the
        // unnormalized offset with one step of lead: for the first row (0, 0, 1000) plus 100 m/s
        // over 0.1 s gives (10, 0, 1000).
        ASSERT_EQ(target->incoming.size(), s.reported ? 1u : 0u);
        if (s.reported)
            test_support::expect_near(target->incoming[0],
                                      s.target_pos - s.missile_pos + s.target_vel * (dt * 0.001f), tolerance);
        EXPECT_EQ(hud->popup_text, s.popup);
    }
}

TEST_F(missiles, remote_and_unguided_missiles_only_report)
{
    game::network_interface net;
    world->net = &net;
    const auto target = bare_plane({0, 1000, 1000});
    const auto remote = world->add_missile("_MISSILE", fhm_mesh(), false);
    remote->net = net.add_missile({2, 7, 9, true});
    remote->phys->pos = {0, 1000, 0};
    // Straight up, while the target lies along z. Had guidance steered the remote missile, the
    // direction would have turned away from this value.
    remote->phys->target_dir = {0, 1, 0};
    remote->target = target;
    remote->update_guidance(dt, *world);
    test_support::expect_near(remote->phys->target_dir, {0, 1, 0}, tolerance);
    ASSERT_EQ(target->incoming.size(), 1u);
    test_support::expect_near(target->incoming[0], {0, 0, 1000}, tolerance);

    // Its fuse is its owner's peer's: no explosion when it passes.
    remote->phys->pos = {0, 1000, 999};
    // The missile is 1 m from its target here, a distance at which a missile of our own would go
    // off. The target keeps its 100 hit points and no message is queued.
    remote->update(dt, *world);
    EXPECT_EQ(target->hp, 100);
    EXPECT_TRUE(net.messages_to_send.empty());
    world->net = nullptr;

    // No target is assigned, so there is nothing to aim at and nobody to warn: the direction stays
    // zero and the earlier target still has its single entry.
    const auto unguided = launch("_MISSILE", {0, 1000, 0}, {0, 0, 300});
    unguided->update_guidance(dt, *world);
    EXPECT_EQ(unguided->phys->target_dir.length(), 0.0f);
    EXPECT_EQ(target->incoming.size(), 1u);
}

TEST_F(missiles, proximity_fuse)
{
    struct bystander {
        vec3 pos;
        int hp_after;
    };
    struct scenario {
        const char *name;
        vec3 velocity;      // of the missile at the origin, 1000 up
        vec3 target_pos;    // relative to the missile
        // Compared with the distance between the target and the missile's path over the coming
        // step. At 3 m to the side a radius of 3.5 is met, at 3.6 m it is not. Past the end of a
        // 50 m path the distance counts from the end, so a target at 54 is 4 m away and missed.
        float hit_radius;
        int target_hp;
        int time_left;
        bool player_owner;
        std::vector<bystander> bystanders;
        bool explodes;
        // Damage is taken once, either by the blast or by the direct strike: 100 - 80 = 20. A
        // target with exactly 80 hit points ends at 0 and counts as a kill.
        int hp_after;
        const wchar_t *popup;
        int kills;
    };
    // Blast radius 20, damage 80; a step of 100 ms at 500 m/s along z is 50 m.
    const scenario scenarios[] = {
        {"the path passes within the hit radius, beyond the blast: struck directly", {0, 0, 500}, {3, 0, 25}, 3.5f,
         100, 10000, true, {}, true, 20, L"HIT", 0},
        {"the path passes just outside the hit radius", {0, 0, 500}, {3.6f, 0, 25}, 3.5f, 100, 10000, true, {},
         false, 100, L"", 0},
        {"the path ends short of it", {0, 0, 500}, {0, 0, 54}, 3.5f, 100, 10000, true, {}, false, 100, L"", 0},
        {"a direct pass inside 5 m, whatever the hit radius", {0, 0, -500}, {4.9f, 0, 0}, 1, 100, 10000, true, {},
         true, 20, L"HIT", 0},
        {"5 m exactly is no direct pass", {0, 0, -500}, {5, 0, 0}, 1, 100, 10000, true, {}, false, 100, L"", 0},
        {"a missile at rest: its own point is its path", {0, 0, 0}, {0, 6, 0}, 7, 100, 10000, false, {}, true, 20,
         L"", 0},
        {"the blast kills: no second, direct damage", {0, 0, 500}, {0, 0, 10}, 3.5f, 80, 10000, true, {}, true, 0,
         L"DESTROYED", 1},
        {"the blast takes a bystander but misses the target: the target is still struck", {0, 0, 500},
         {3, 0, 25}, 3.5f, 100, 10000, true, {{{0, 0, 15}, 20}}, true, 20, L"HIT", 0},
        {"a dead target takes nothing and shows nothing", {0, 0, 500}, {0, 0, 10}, 3.5f, 0, 10000, true, {}, true, 0,
         L"", 0},
        {"someone else's missile shows no popup", {0, 0, 500}, {0, 0, 10}, 3.5f, 100, 10000, false, {}, true, 20,
         L"", 0},
        {"a missile spent this frame (struck the ground) does not go off again", {0, 0, 500}, {0, 0, 10}, 3.5f,
         100, 0, true, {}, false, 100, L"", 0},
    };
    const vec3 origin{0, 1000, 0};
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        clear();
        // A fresh network for each row, so the message counts below start at zero. It lives inside
        // the loop, which is why the world's pointer is cleared at the end of the pass.
        server_net net;
        world->net = &net;
        // Placed 2000 m above and 3000 m behind the missile, so the blast cannot reach the
        // launcher and add to the damage messages.
        const auto owner = bare_plane({0, 3000, -3000});
        if (s.player_owner)
            world->player = owner;
        const auto target = bare_plane(origin + s.target_pos, s.target_hp, s.hit_radius);
        target->net = net.create_plane("kstr", "", 0);
        std::vector<std::shared_ptr<game::plane>> others;
        for (const bystander &b : s.bystanders)
            others.push_back(bare_plane(origin + b.pos));
        const auto m = launch("_MISSILE", origin, s.velocity);
        m->time_left = s.time_left;
        m->owner = owner;
        m->target = target;

        // The physics is not stepped, so the missile stays at its starting point and the fuse
        // judges the step ahead from there. That is why the expected explosion is at exactly 0
        // 1000 0.
        m->update(dt, *world);
        EXPECT_EQ(target->hp, s.hp_after);
        EXPECT_EQ(hud->popup_text, s.popup);
        EXPECT_EQ(kills, s.kills);
        for (size_t i = 0; i < others.size(); ++i)
            EXPECT_EQ(others[i]->hp, s.bystanders[i].hp_after);
        const auto explosions = messages(net, "explosion");
        if (s.explodes) {
            EXPECT_EQ(m->time_left, 0);
            // The missile's, then the killed plane's own.
            ASSERT_EQ(explosions.size(), 1u + static_cast<size_t>(s.kills));
            EXPECT_EQ(explosions[0], "explosion 0 1000 0 10.000000");
            ASSERT_FALSE(render_world->explosions.empty());
            EXPECT_FLOAT_EQ(render_world->explosions[0].radius, 10.0f);
        } else {
            // Without an explosion a step just uses up flight time, 10000 to 9900. A missile
            // already at 0 stays there and does not go below.
            EXPECT_EQ(m->time_left, s.time_left > 0 ? s.time_left - dt : s.time_left);
            EXPECT_TRUE(explosions.empty());
            EXPECT_TRUE(render_world->explosions.empty());
        }
        // The server tells each struck plane's new hit points once, whatever struck it.
        size_t struck = s.hp_after != s.target_hp ? 1 : 0;
        for (const bystander &b : s.bystanders)
            struck += b.hp_after != 100 ? 1 : 0;
        EXPECT_EQ(messages(net, "plane_set_hp").size(), struck);
        world->net = nullptr;
    }
}

// A missile that strikes something in its way (the ground, a body) goes off there: its player
// hears of a hit or a miss only while its target lives. A target someone else killed first
// is no hit and no miss of the player's.
TEST_F(missiles, a_strike_after_the_target_was_killed_by_someone_else_shows_no_popup)
{
    struct scenario {
        const char *name;
        int target_hp;
        vec3 target_pos; // the missile goes off at (0, 1000, 0); blast radius 20
        const wchar_t *popup;
    };
    // The offsets of 10 and 500 fall on either side of the blast radius. Each is tried with a live
    // and a dead target, so the popup is shown to depend on the target being alive and not just on
    // the distance.
    const scenario scenarios[] = {
        {"a live target in the blast", 100, {0, 1000, 10}, L"HIT"},
        {"a live target out of reach", 100, {0, 1000, 500}, L"MISS"},
        {"a dead target in the blast", 0, {0, 1000, 10}, L""},
        {"a dead target out of reach", 0, {0, 1000, 500}, L""},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        clear();
        const auto owner = bare_plane({0, 3000, -3000});
        world->player = owner;
        const auto target = bare_plane(s.target_pos, s.target_hp);
        const auto m = launch("_MISSILE", {0, 1000, 0}, {0, 0, 500});
        m->owner = owner;
        m->target = target;
        // The collision is reported by hand with the physics body, without any flight, and the
        // world finds the missile that belongs to it. Afterwards the missile must be spent, so
        // that it cannot go off again.
        world->on_missile_collision(m->phys);
        EXPECT_EQ(m->time_left, 0);
        EXPECT_EQ(hud->popup_text, s.popup);
    }
}

TEST_F(missiles, a_guided_missile_flies_to_its_target_and_strikes)
{
    struct scenario {
        const char *id;
        vec3 target_pos;
        vec3 target_vel;
    };
    const scenario scenarios[] = {
        {"_MISSILE", {300, 1100, 2000}, {0, 0, 100}},
        {"SAAM", {-200, 900, 1800}, {}},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.id);
        clear();
        // The SAAM row depends on a live launcher: without one, guidance would drop the target. As
        // this plane is also the player, the popup can be checked at the end.
        const auto owner = bare_plane({0, 1000, -50});
        world->player = owner;
        // 300 hit points outlast a strike of 80, so the popup has to be HIT and not DESTROYED.
        const auto target = bare_plane(s.target_pos, 300, 3.5f);
        target->phys->vel = s.target_vel;
        const auto m = launch(s.id, {0, 1000, 0}, {0, 0, 200});
        m->owner = owner;
        m->target = target;
        int frames = 0;
        // 200 steps of 100 ms are 20 s, longer than the 10 s and 12 s lifetimes, so a missile that
        // misses also ends the loop. Running out of time is therefore no proof of a strike, which
        // the hit points and the popup give.
        for (; frames < 200 && m->time_left > 0; ++frames) {
            // Guidance appends a report on each call, and with the world's own update not running
            // here the list has to be emptied by hand.
            target->incoming.clear();
            // The order matters: guidance sets the direction, the physics flies it, the target
            // moves on, and then the update runs the fuse against the new positions. The target is
            // moved by hand, since nothing else in this loop steps it.
            m->update_guidance(dt, *world);
            world->phys_world.update_missiles(dt, [this](const std::shared_ptr<phys::object> &body,
                                                         const std::shared_ptr<phys::object> &) {
                world->on_missile_collision(body);
            });
            target->phys->pos += target->phys->vel * (dt * 0.001f);
            m->update(dt, *world);
            // The render missile follows the physics.
            ASSERT_EQ(m->render->model.position.z, m->phys->pos.z);
        }
        EXPECT_EQ(m->time_left, 0);
        // Within the path of its next step: the fuse looks that far ahead.
        const float step = m->phys->vel.length() * (dt * 0.001f);
        // The fuse goes off ahead of contact, so the missile may stop as much as one step short.
        // At 500 m/s, for instance, that would be 50 m plus the 5 m margin.
        EXPECT_LT((m->phys->pos - target->phys->pos).length(), step + 5.0f) << frames << " frames";
        EXPECT_LT(target->hp, 300);
        EXPECT_TRUE(m->render->trail_active);
        EXPECT_EQ(hud->popup_text, L"HIT");
    }
}

// Whatever the frame rate, a missile fired from a plane flying north 700 m up strikes a
// building on the ground, a tank on the move and a plane crossing, meeting or flying away,
// through the world's own update: at 60, 30, 20, 15 and 10 frames a second. A step of 100 ms
// carries it 70 m, more than any hit or blast radius. The player's, a computer pilot's and,
// on a server, a networked plane's missiles alike.
TEST_F(missiles, a_missile_strikes_its_target_at_any_frame_rate)
{
    enum class aim { building, tank, plane };
    enum class shooter { player, computer, server };
    struct scenario {
        const char *name;
        aim target;
        vec3 target_pos;
        vec3 target_heading; // a plane's, at its cruise speed
        shooter by;
    };
    const scenario scenarios[] = {
        {"a building 2.5 km ahead", aim::building, {0, 0, 2500}, {}, shooter::player},
        {"a building off the line", aim::building, {400, 0, 2200}, {}, shooter::computer},
        {"a building, on a server", aim::building, {-300, 0, 2400}, {}, shooter::server},
        {"a tank on the move", aim::tank, {-200, 0, 2000}, {}, shooter::player},
        {"a plane crossing ahead", aim::plane, {-500, 900, 2800}, {1, 0, 1}, shooter::computer},
        {"a plane meeting it", aim::plane, {100, 900, 3000}, {0, 0, -1}, shooter::player},
        {"a plane flying away", aim::plane, {100, 800, 1500}, {0, 0, 1}, shooter::server},
    };
    for (const int step : {16, 33, 50, 66, 100}) {
        for (const scenario &s : scenarios) {
            SCOPED_TRACE(std::string(s.name) + ", steps of " + std::to_string(step) + " ms");
            clear();
            // The shared clearing leaves units alone, and hangars or tanks of earlier rows would
            // otherwise still stand in the missile's way.
            world->units.clear();
            server_net net;
            if (s.by == shooter::server)
                world->net = &net;
            const auto owner = world->add_plane("kstr", nullptr, 0, s.by == shooter::player, nullptr);
            world->respawn(owner, {0, 700, 0}, {});
            std::shared_ptr<game::object> target;
            if (s.target == aim::plane) {
                const auto p = world->add_plane("kstr", nullptr, 0, false, nullptr);
                world->respawn(p, s.target_pos, zuk_math::quat({0, 0, 1}, s.target_heading));
                target = p;
            } else {
                const auto u = world->add_unit(s.target == aim::building ? "hangar" : "tank");
                ASSERT_TRUE(u);
                u->set_pos(s.target_pos);
                target = u;
            }
            const vec3 target_start = target->get_pos();
            const int hp = target->hp;
            const auto m = world->add_plane_missile(owner, nullptr);
            ASSERT_TRUE(m);
            // Starts 5 m below the plane and with its velocity, which keeps the missile clear of
            // its own launcher. Owner and target are assigned afterwards, because creating the
            // missile leaves both unset.
            m->phys->pos = owner->get_pos() - vec3(0, 5, 0);
            m->phys->vel = owner->get_vel();
            m->owner = owner;
            m->target = target;
            int t = 0;
            // The limit of 15 s lies beyond the 10 s lifetime of "_MISSILE", so each flight is
            // followed to its end whatever the step.
            for (; t < 15000 && m->time_left > 0; t += step)
                world->update(step);
            EXPECT_LT(target->hp, hp) << "after " << t << " ms" << (m->target.expired() ? ", the target lost" : "");
            // A length is at least 0, so the limit of -1 lets a building pass without moving. The
            // tank and the planes must have gone more than 10 m, which shows that the missile had
            // to follow them.
            EXPECT_GT((target->get_pos() - target_start).length(), s.target == aim::building ? -1.0f : 10.0f)
                << "the target moved";
            if (s.by == shooter::player) {
                // Either HIT or DESTROYED would do, as the damage itself is checked above.
                EXPECT_NE(hud->popup_text, L"MISS");
            }
            if (s.by == shooter::server) {
                // Exactly one message: a missile flown in several pieces per frame must not go off
                // once for each piece.
                EXPECT_EQ(messages(net, "explosion").size(), 1u);
            }
            world->net = nullptr;
        }
    }
}

// A frame is flown in pieces of at most 20 ms, no more than 16 of them, which add up to it.
TEST(missile_pieces, a_frame_in_pieces_of_at_most_20_ms)
{
    // The whole frame, the number of pieces, and the lengths of the first and last piece, in
    // milliseconds.
    struct row {
        int dt, pieces, first, last;
    };
    // The count is the frame divided by 20, rounded up and kept between 1 and 16. What does not
    // divide evenly goes to the earlier pieces, 1 ms each: 41 ms gives 14, 14 and 13. Beyond 320
    // ms the limit on the count wins and the pieces grow: 5000 / 16 is 312 with 8 left over, so
    // the first piece is 313 and the last 312. Zero and negative frames stay whole.
    const row rows[] = {
        {-5, 1, -5, -5}, {0, 1, 0, 0},    {16, 1, 16, 16},  {20, 1, 20, 20},
        {21, 2, 11, 10}, {40, 2, 20, 20}, {41, 3, 14, 13},  {100, 5, 20, 20},
        {320, 16, 20, 20}, {321, 16, 21, 20}, {5000, 16, 313, 312},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.dt);
        const int pieces = game::missile_pieces(r.dt);
        EXPECT_EQ(pieces, r.pieces);
        int sum = 0;
        for (int i = 0; i < pieces; ++i)
            sum += game::missile_piece(r.dt, pieces, i);
        EXPECT_EQ(sum, r.dt);
        EXPECT_EQ(game::missile_piece(r.dt, pieces, 0), r.first);
        EXPECT_EQ(game::missile_piece(r.dt, pieces, pieces - 1), r.last);
    }
}

// A long frame flown in pieces still tells a target of each missile once.
TEST_F(missiles, a_long_frame_reports_each_missile_once)
{
    const auto target = bare_plane({0, 1000, 3000});
    const auto m = launch("_MISSILE", {0, 1000, 0}, {0, 0, 300});
    m->target = target;
    // These frames take 1, 5 and 16 pieces, so a report per piece would show up as 5 or 16
    // entries. The list is not cleared here, so a size of 1 after each frame also shows that the
    // world empties it between updates. The target is 3000 m off to keep the missile flying
    // throughout.
    for (const int step : {16, 100, 1000}) {
        SCOPED_TRACE(step);
        world->update(step);
        EXPECT_EQ(target->incoming.size(), 1u);
    }
}

TEST_F(missiles, a_bomb_falls_to_the_ground_and_explodes_once)
{
    server_net net;
    world->net = &net;
    const auto owner = bare_plane({0, 500, -100});
    // With 200 hit points it survives the 160 of damage. A killed plane would send an explosion of
    // its own and break the count of one below.
    const auto near = bare_plane({0, 20, 260}, 200);  // 60 m from where the bomb lands
    const auto far = bare_plane({0, 20, 340}, 200);   // 85 m away
    const auto b = world->add_bomb("UGB", fhm_mesh());
    b->owner = owner;
    b->phys->pos = {0, 200, 0};
    b->phys->vel = {0, 0, 40};
    int hits = 0;
    // 100 steps allow 10 s for a fall of about 6.4 s. A bomb that fails to go off ends the loop
    // and is caught by the assertion after it.
    for (int frame = 0; frame < 100 && !b->exploded; ++frame)
        world->phys_world.update_bombs(dt, [&](const std::shared_ptr<phys::object> &body,
                                               const std::shared_ptr<phys::object> &) {
            ++hits;
            world->on_bomb_collision(body);
            world->on_bomb_collision(body);  // a second report changes nothing
        });
    ASSERT_TRUE(b->exploded);
    EXPECT_EQ(hits, 1);
    // About 6.4 s of fall from 200 m: some 255 m ahead, stopped just above the ground.
    EXPECT_NEAR(b->phys->pos.z, 255.0f, 5.0f);
    EXPECT_LT(b->phys->pos.y, 15.0f);
    EXPECT_EQ(b->phys->vel.length(), 0.0f);
    // The bomb comes down near z = 255. This plane at 260 is well inside the blast radius of 80
    // and drops from 200 to 40, while the one at 340 is about 85 m further along and keeps its
    // 200.
    EXPECT_EQ(near->hp, 40);
    EXPECT_EQ(far->hp, 200);
    EXPECT_EQ(owner->hp, 100);
    ASSERT_EQ(render_world->explosions.size(), 1u);
    // Half the blast radius again: 80 gives 40.
    EXPECT_FLOAT_EQ(render_world->explosions[0].radius, 40.0f);
    const auto explosions = messages(net, "explosion");
    ASSERT_EQ(explosions.size(), 1u);
    // Compares just the last ten characters, the space and the radius, because the landing point
    // before them depends on how the fall is stepped.
    EXPECT_EQ(explosions[0].substr(explosions[0].size() - 10), " 40.000000");
    EXPECT_TRUE(hud->popup_text.empty());
    world->net = nullptr;
}

TEST(missile_target, the_address_is_given_only_while_someone_holds_the_target)
{
    auto target = std::make_shared<game::object>();
    struct case_row {
        const char *how;
        // A plain function pointer is enough because the lambdas capture nothing. The two rows go
        // through different assignments, from a shared and from a weak pointer, which must leave
        // the reference in the same state.
        void (*set)(game::target_ref &, const std::shared_ptr<game::object> &);
    };
    const case_row rows[] = {
        {"from a handle", [](game::target_ref &r, const std::shared_ptr<game::object> &o) { r = o; }},
        {"from a weak handle",
         [](game::target_ref &r, const std::shared_ptr<game::object> &o) { r = std::weak_ptr<game::object>(o); }},
    };
    for (const case_row &row : rows) {
        game::target_ref ref;
        EXPECT_EQ(ref.get_held(), nullptr) << row.how;
        row.set(ref, target);
        EXPECT_EQ(ref.get_held(), target.get()) << row.how;
        EXPECT_EQ(ref.lock(), target) << row.how;
        // Read as an ordinary weak pointer, the reference must name the same object as the address
        // it hands out, so the two cannot be allowed to drift apart.
        EXPECT_EQ(static_cast<const std::weak_ptr<game::object> &>(ref).lock(), target) << row.how;
        ref.reset();
        EXPECT_TRUE(ref.expired()) << row.how;
        EXPECT_EQ(ref.get_held(), nullptr) << row.how;
    }

    // Set from a handle that already expired, and a target whose last holder lets go.
    game::target_ref late;
    // The temporary shared pointer lives until the end of this statement, so the object exists
    // during the assignment and is gone on the next line. The address therefore has to be checked
    // when it is asked for, not just when it is set.
    late = std::weak_ptr<game::object>(std::make_shared<game::object>());
    EXPECT_EQ(late.get_held(), nullptr);
    game::target_ref ref;
    ref = target;
    // This drops the last strong reference. The object goes away although the reference still
    // points to it, which shows that a target is not kept alive by the missile aimed at it.
    target.reset();
    EXPECT_TRUE(ref.expired());
    EXPECT_EQ(ref.get_held(), nullptr);
    EXPECT_EQ(ref.lock(), nullptr);
}

} // namespace

} // namespace world_test
