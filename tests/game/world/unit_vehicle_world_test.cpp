// A vehicle of the test tables on the synthetic location's rolling land.

#include "tests/game/world/world_fixture.h"

#include "tests/fixtures/synthetic_served.h"

#include <gtest/gtest.h>

#include <cmath>

namespace world_test {

namespace {

using zuk_math::vec3;

class vehicle_on_land : public served_world {
protected:
    void SetUp() override
    {
        served_world::SetUp();
        if (HasFatalFailure())
            return;
        world->set_location(fixtures::synthetic_served::location);
    }

    // The "tank" of the test tables, with its model, standing at (x, z) facing -z.
    std::shared_ptr<game::unit_vehicle> tank(float x, float z, float above_ground)
    {
        auto v = std::dynamic_pointer_cast<game::unit_vehicle>(world->add_unit("tank"));
        if (!v)
            return v;
        v->set_pos(vec3{x, world->get_height(x, z, true) + above_ground, z});
        v->set_yaw(180);
        return v;
    }
};

TEST_F(vehicle_on_land, the_first_update_measures_the_height_above_the_land)
{
    struct sample {
        float above;
        bool ground;
    };
    for (const sample s : {sample{0, true}, sample{4.5f, true}, sample{30, false}}) {
        SCOPED_TRACE(s.above);
        auto v = tank(1500, 2300, s.above);
        ASSERT_TRUE(v);
        ASSERT_GT(world->get_height(1500, 2300, true), fixtures::synthetic_served::land_min_height - 1);
        v->update(16, *world);
        EXPECT_EQ(v->ground, s.ground);
        EXPECT_EQ(v->model_offset.y, s.ground ? 2.0f : 0.0f);  // the table's "dy"
    }
}

TEST_F(vehicle_on_land, a_ground_vehicle_follows_the_rolling_land_to_its_way_point)
{
    // 400 m straight along -z over the hills; the type's top speed is 50 km/h.
    auto v = tank(0, -250, 0);
    ASSERT_TRUE(v);
    v->update(16, *world);
    ASSERT_TRUE(v->ground);
    const vec3 goal{0, world->get_height(0, -650, true), -650};
    v->set_path({goal}, false);

    float lowest = 1e9f, highest = -1e9f;
    int frame = 0;
    for (; frame < 3000 && !v->path.empty(); ++frame) {
        v->update(16, *world);
        const vec3 p = v->get_pos();
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << frame;
        // On the ground, objects included, after every step.
        ASSERT_NEAR(p.y, world->get_height(p.x, p.z, true), 1e-3f) << frame;
        EXPECT_NEAR(p.x, 0.0f, 1e-3f);
        lowest = std::min(lowest, p.y);
        highest = std::max(highest, p.y);
    }
    EXPECT_TRUE(v->path.empty());
    EXPECT_LT((v->get_pos() - goal).length(), 15.0f);
    EXPECT_GT(highest - lowest, 1.0f);  // the land did roll under it
    // At top speed until the way point, then braking at 20 km/h per second with no destination.
    EXPECT_NEAR(v->velocity.length(), (50 - 20 * 0.016f) * 0.2777778f, 1e-3f);
    // 400 m at 50 km/h after speeding up at 10 km/h per second for 5 s: about 31 s.
    EXPECT_NEAR(frame * 0.016f, 31.0f, 0.5f);
}

TEST_F(vehicle_on_land, a_vehicle_launches_its_weapon_at_a_target_in_range)
{
    auto v = tank(0, -250, 0);
    ASSERT_TRUE(v);
    game::unit_weapon weapon;
    weapon.info = game::weapon_information("SAAM", "aim9");
    ASSERT_EQ(weapon.info.lock_range, 4000.0f);
    auto model = std::make_shared<fhm_mesh>();
    ASSERT_TRUE(model->load_by_id("w_aim9"));
    weapon.model = model;
    v->weapons = {weapon};
    v->update(16, *world);

    const vec3 from = v->get_pos();
    auto target = bare_plane(from + vec3{0, 1500, -2000});
    v->set_target(target);
    v->update(16, *world);

    ASSERT_EQ(world->missiles.size(), 1u);
    const auto &m = world->missiles[0];
    EXPECT_EQ(m->target.lock(), target);
    ASSERT_TRUE(m->phys);
    EXPECT_EQ(m->phys->pos, from);
    EXPECT_EQ(m->phys->rot, v->get_rot());
    // Aimed at the point 20 m behind the target (which looks along +z); the tank stood still.
    const vec3 aim = target->get_pos() + vec3{0, 0, -20} - from;
    EXPECT_NEAR((m->phys->target_dir - aim).length(), 0.0f, 0.05f);
    EXPECT_EQ(v->weapons[0].reload, 6000);

    // Reloading: no second missile for the next frames.
    v->update(16, *world);
    EXPECT_EQ(world->missiles.size(), 1u);
    EXPECT_EQ(v->weapons[0].reload, 6000 - 16);
}

} // namespace

} // namespace world_test
