// The ground grid that narrows the planes' target scans and the units' searches: what it must
// always return, when it must refuse, and that a scan or a search through it finds exactly what
// the walk over every object finds.

#include "game/deathmatch.h"
#include "game/plane_targets.h"
#include "game/target_grid.h"

#include "tests/game/world_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

using test_support::place_plane;
using test_support::place_unit;
using test_support::place_vehicle;
using zuk_math::vec3;

namespace {

// `reach` has to stay within one cell: `nearby` refuses a radius larger than a cell, so with a
// bigger reach the lookups below would return nothing.
constexpr float cell = game::target_grid::cell_size;
constexpr float reach = 12000;  // a plane's farthest target

// Made anew for each test. `grid` is a free-standing grid for checking its answers directly; the
// world has its own in `w.target_index`, which the later tests build and clear around a call to
// switch the world between the grid and the full walk.
struct target_grid_test : ::testing::Test {
    game::world w{nullptr, nullptr, nullptr};
    game::target_grid grid;
};

// Only horizontal distance counts here: the unit 50,000 up still has to be found. The checks leave
// the answer free to hold more than the circle, but nothing from several cells away.
TEST_F(target_grid_test, nearby_holds_everything_within_the_radius)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct scenario {
        const char *name;
        vec3 centre;
        vec3 object;
        bool within;  // horizontally within `reach` of the centre: must be returned
    };
    // The distances sit at or just inside the reach: on the diagonal, 8485 each way is about
    // 11,999.6 of 12,000. Positions of 2e7 or NaN have no cell; they are marked `within` because
    // they must be returned whatever their distance, which leaves the caller to judge them. The
    // cases at cell edges cover both sides of a line, where a lookup one cell short would miss the
    // object.
    const scenario scenarios[] = {
        {"same cell", {100, 0, 100}, {200, 500, 300}, true},
        {"exactly the reach along x", {0, 0, 0}, {reach, 0, 0}, true},
        {"exactly the reach along -z", {0, 0, 0}, {0, 0, -reach}, true},
        {"on the diagonal", {0, 0, 0}, {8485, 0, 8485}, true},
        {"centre at a cell's far edge", {cell - 0.01f, 0, 0}, {cell - 0.01f + reach, 0, 0}, true},
        {"centre on a cell's first line", {cell, 0, cell}, {cell - reach, 0, cell - reach + 1}, true},
        {"centre at a cell's far edge in z", {0, 0, cell - 0.01f}, {0, 0, cell - 0.01f + reach}, true},
        {"across the far corner", {cell - 1, 0, cell - 1}, {cell + 8000, 0, cell + 8000}, true},
        {"negative cells", {-cell * 3 + 1, 0, -1}, {-cell * 3 + 1 - reach, 0, -1}, true},
        {"far above", {0, 0, 0}, {100, 50000, 0}, true},
        {"position too far out for a cell", {0, 0, 0}, {2e7f, 0, 0}, true},
        {"position not finite", {0, 0, 0}, {nan, 0, 0}, true},
        {"two cells away", {0, 0, 0}, {3 * cell, 0, 0}, false},
    };
    // Objects close together are looked up by a table of cells; one far away spreads the
    // occupied cells too wide for it, and the grid searches its sorted cells instead.
    for (const bool spread : {false, true})
        for (const scenario &s : scenarios) {
            SCOPED_TRACE(s.name);
            SCOPED_TRACE(spread ? "spread out" : "close together");
            w.planes.clear();
            w.units.clear();
            place_plane(w, s.centre);
            place_unit(w, s.object);
            // Decoys in the distance, so that "all of them" is not an answer.
            place_unit(w, s.centre + vec3{5 * cell, 0, 0});
            place_plane(w, s.centre + vec3{0, 0, -5 * cell});
            if (spread)
                place_unit(w, {-9.0e6f, 0, 9.0e6f});
            grid.build(w.planes, w.units);
            std::vector<uint32_t> found;
            ASSERT_TRUE(grid.nearby(s.centre, reach, found));
            // Ascending positions let a scan visit the objects in the order of the full lists,
            // planes before units.
            EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
            // Scan positions: the planes (0, 1), then the units (2, 3, and 4 far away).
            EXPECT_EQ(std::count(found.begin(), found.end(), 2u), s.within ? 1 : 0);
            // Exactly 1, so this also fails if an object comes back twice.
            EXPECT_EQ(std::count(found.begin(), found.end(), 0u), 1);
            EXPECT_EQ(std::count(found.begin(), found.end(), 1u), 0);
            EXPECT_EQ(std::count(found.begin(), found.end(), 3u), 0);
            EXPECT_EQ(std::count(found.begin(), found.end(), 4u), 0);
        }
}

// Unlike `nearby`, this lookup goes by each object's own distance, height included, and drops what
// is certain to be too far. It allows for rounding and for moves noted since the build, and an
// object whose position cannot be measured is kept.
TEST_F(target_grid_test, nearby_within_leaves_out_only_what_stood_out_of_reach)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct scenario {
        const char *name;
        vec3 object;
        float moved;  // noted since the build
        bool within;  // must be returned
    };
    // On the diagonal, 8480 each way is about 11,992 and stays in, while 8500 is about 12,021 and
    // is left out. For the moves: 12,300 lies within 12,000 + 400 but not within 12,000 + 200.
    const scenario scenarios[] = {
        {"well within", {100, 200, 300}, 0, true},
        {"exactly the radius", {reach, 0, 0}, 0, true},
        {"within the room for rounding", {reach + 0.5f, 0, 0}, 0, true},
        {"past the radius and the room", {reach + 2, 0, 0}, 0, false},
        {"past the radius straight above", {0, reach + 2, 0}, 0, false},
        {"on the diagonal, within", {8480, 0, -8480}, 0, true},
        {"on the diagonal, past", {-8500, 0, 8500}, 0, false},
        {"past, by less than the moves since", {reach + 300, 0, 0}, 400, true},
        {"past, by more than the moves since", {reach + 300, 0, 0}, 200, false},
        {"a height that is not a number", {100, nan, 0}, 0, true},
        {"a position too far out for a cell", {2e7f, 0, 0}, 0, true},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        w.planes.clear();
        w.units.clear();
        place_plane(w, {0, 0, 0});
        place_unit(w, s.object);
        grid.build(w.planes, w.units);
        // Only the noted distance changes; the unit itself stays where it is. The grid is not told
        // which object moved, so the allowance applies to all of them.
        if (s.moved > 0)
            grid.note_move(s.moved);
        // Starts with a stale entry: the size check below fails unless the lookup replaces the old
        // contents.
        std::vector<uint32_t> found{7};
        ASSERT_TRUE(grid.nearby_within({0, 0, 0}, reach, found));
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
        // Scan positions: the plane at the centre (0), then the unit (1).
        EXPECT_EQ(std::count(found.begin(), found.end(), 0u), 1);
        EXPECT_EQ(std::count(found.begin(), found.end(), 1u), s.within ? 1 : 0);
        EXPECT_EQ(found.size(), s.within ? 2u : 1u);
    }
    // It refuses what nearby() refuses: moves that use up the cell.
    std::vector<uint32_t> found;
    grid.note_move(cell);
    EXPECT_FALSE(grid.nearby_within({0, 0, 0}, reach, found));
    EXPECT_TRUE(found.empty());
}

// The grid answers only when the cells around the centre are sure to hold everything in the
// radius: the radius plus the moves noted since the build may not exceed one cell. On a refusal
// the caller needs another way to search.
TEST_F(target_grid_test, refuses_what_it_cannot_vouch_for)
{
    place_plane(w, {0, 0, 0});
    place_unit(w, {10, 0, 10});
    std::vector<uint32_t> found{7};
    EXPECT_FALSE(grid.covers(1, 1)) << "never built";
    EXPECT_FALSE(grid.nearby({0, 0, 0}, reach, found));
    // A refused lookup empties the vector, so that the stale 7 cannot be taken for a result.
    EXPECT_TRUE(found.empty());

    grid.build(w.planes, w.units);
    EXPECT_TRUE(grid.covers(1, 1));
    // `covers` compares the list sizes with those at the build, planes and units separately.
    EXPECT_FALSE(grid.covers(2, 1)) << "a plane more than it was built over";
    EXPECT_FALSE(grid.covers(1, 0)) << "a unit fewer";

    struct scenario {
        const char *name;
        vec3 centre;
        float radius;
        bool answers;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const scenario scenarios[] = {
        {"a radius of a whole cell", {0, 0, 0}, cell, true},
        {"a radius past the cell", {0, 0, 0}, std::nextafter(cell, inf), false},
        {"a centre too far out", {2e7f, 0, 0}, reach, false},
        {"a centre not finite", {0, 0, -inf}, reach, false},
        {"a radius not finite", {0, 0, 0}, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(grid.nearby(s.centre, s.radius, found), s.answers);
    }

    // Moves since the build use up the room between the radius and the cell.
    grid.note_move(cell - reach);
    // Radius and moves now add up to one whole cell, which is still allowed; 0.01 more is not.
    EXPECT_TRUE(grid.nearby({0, 0, 0}, reach, found));
    grid.note_move(0.01f);
    EXPECT_FALSE(grid.nearby({0, 0, 0}, reach, found));
    grid.build(w.planes, w.units);
    grid.note_move(-1e9f);  // what no move gives: it must not buy room back
    EXPECT_FALSE(grid.nearby({0, 0, 0}, reach, found));
    grid.build(w.planes, w.units);
    EXPECT_TRUE(grid.nearby({0, 0, 0}, reach, found)) << "a new build starts afresh";

    grid.clear();
    EXPECT_FALSE(grid.covers(1, 1));
    EXPECT_EQ(grid.rank_of(w.planes[0].get()), -1);
}

// The rank is the object's place when the planes are numbered first and the units after them. The
// null plane takes up number 3 although nothing can be found there, so the first unit gets 4.
TEST_F(target_grid_test, ranks_planes_first_then_units)
{
    for (int i = 0; i < 3; ++i)
        place_plane(w, {1000.0f * i, 0, 0});
    for (int i = 0; i < 2; ++i)
        place_unit(w, {0, 0, 1000.0f * i});
    // Taken off the list but kept alive by this pointer, so its address is valid but unknown to
    // the grid.
    const auto outside = place_unit(w, {0, 0, 0});
    w.units.pop_back();
    w.planes.push_back(nullptr);  // a hole in the list holds nothing
    grid.build(w.planes, w.units);
    EXPECT_EQ(grid.rank_of(w.planes[0].get()), 0);
    EXPECT_EQ(grid.rank_of(w.planes[2].get()), 2);
    EXPECT_EQ(grid.rank_of(w.units[0].get()), 4);
    EXPECT_EQ(grid.rank_of(w.units[1].get()), 5);
    EXPECT_EQ(grid.rank_of(outside.get()), -1);
    EXPECT_EQ(grid.rank_of(nullptr), -1);
    // An object listed twice keeps its first place.
    w.units.push_back(w.units[0]);
    grid.build(w.planes, w.units);
    EXPECT_EQ(grid.rank_of(w.units[0].get()), 4);
    EXPECT_EQ(grid.rank_of(w.units[1].get()), 5);
    EXPECT_EQ(grid.rank_of(outside.get()), -1);
    w.units.pop_back();
    // The world's lookup agrees inside and outside the grid's window.
    EXPECT_EQ(w.find_plane(w.planes[2]), w.planes[2]) << "no grid in the world yet: the walk";
    EXPECT_EQ(w.find_plane(outside), nullptr);
    w.target_index.build(w.planes, w.units);
    EXPECT_EQ(w.find_plane(w.planes[2]), w.planes[2]);
    // This unit is in the grid with rank 5, but ranks from 4 on are units, so a search for a plane
    // has to give null.
    EXPECT_EQ(w.find_plane(w.units[1]), nullptr);
    EXPECT_EQ(w.find_plane(outside), nullptr);
    w.target_index.clear();
    EXPECT_EQ(w.find_plane(w.planes[2]), w.planes[2]);
}

TEST_F(target_grid_test, every_listed_object_has_its_place_however_many_there_are)
{
    // Enough objects that lookups collide and run past the end of the grid's table.
    std::vector<std::shared_ptr<game::unit>> unlisted;
    // Rows of 50, 10 apart: x goes up to 490 and z up to 590, well within the reach, so the lookup
    // at the end has to return every unit.
    for (int i = 0; i < 3000; ++i)
        place_unit(w, {10.0f * static_cast<float>(i % 50), 0, 10.0f * static_cast<float>(i / 50)});
    // `place_unit` puts each one on the world's list, and the pop takes it off again. The vector
    // keeps them alive, so their addresses stay distinct from those of the listed units.
    for (int i = 0; i < 300; ++i) {
        unlisted.push_back(place_unit(w, {0, 0, 0}));
        w.units.pop_back();
    }
    grid.build(w.planes, w.units);
    for (size_t i = 0; i < w.units.size(); ++i)
        ASSERT_EQ(grid.rank_of(w.units[i].get()), static_cast<int64_t>(i));
    for (const auto &u : unlisted)
        ASSERT_EQ(grid.rank_of(u.get()), -1);
    std::vector<uint32_t> found;
    ASSERT_TRUE(grid.nearby({0, 0, 0}, reach, found));
    EXPECT_EQ(found.size(), w.units.size());
}

TEST_F(target_grid_test, a_unit_a_kill_handler_moves_is_found_in_the_same_step)
{
    const auto scanner = place_plane(w, {0, 1000, 0});
    const auto victim = place_unit(w, {300, 0, 300});
    // Starts five cells away, out of the scanner's reach, so it can only be found at the place the
    // handler puts it, about 2,236 from the scanner.
    const auto moved = place_unit(w, {5 * cell, 0, 0});
    // A mission's on-destroy placing another unit beside the scanner.
    w.on_kill_fn = [&](const std::shared_ptr<game::object> &, const std::shared_ptr<game::object> &) {
        moved->set_pos({2000, 0, 0});
    };
    // Built before the kill and not again before the scan. The index is therefore made from the
    // old position of `moved`, and the scan still has to find the unit at its new one.
    w.target_index.build(w.planes, w.units);
    ASSERT_TRUE(w.damage(victim, 1000, nullptr));
    ASSERT_LE(victim->hp, 0);
    scanner->update_targets(w);
    w.target_index.clear();
    EXPECT_TRUE(std::any_of(scanner->targets.begin(), scanner->targets.end(),
                            [&](const game::target_entry &t) { return t.target.lock() == moved; }));
}

// One entry as compared: the object, its locks and what the scan measured.
struct entry_view {
    const game::object *o;
    int locks;
    float dist, cos;
    // Compares the floats exactly, without a tolerance: the grid may only narrow which objects are
    // measured, not change what is measured.
    bool operator==(const entry_view &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `entry_view`; without it a failure would print raw bytes.
void PrintTo(const entry_view &e, std::ostream *out)
{
    *out << "{" << static_cast<const void *>(e.o) << " locks " << e.locks << " at " << e.dist << " cos " << e.cos << "}";
}

// Keeps the order of the list, so two scans agree only if they give the same targets in the same
// order.
std::vector<entry_view> view(const game::plane &p)
{
    std::vector<entry_view> out;
    for (const auto &e : p.targets)
        out.push_back({e.target.lock().get(), e.locks, e.dist, e.cos});
    return out;
}

// Each plane scans twice from the same starting point: first with the world's index empty, which
// makes it walk all objects, then with the index built.
TEST_F(target_grid_test, target_scans_find_what_the_full_walk_finds)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> ground(-30000, 30000);
    std::uniform_real_distribution<float> height(200, 6000);
    std::uniform_real_distribution<float> turn(-180, 180);
    // Serves for three things: a one-in-six chance when compared with 0, an index into the six
    // teams and one into the first six units. Widening the range would run past the end of
    // `teams`.
    std::uniform_int_distribution<int> one_in(0, 5);
    // Teams written the ways a peer may write them.
    const char *const teams[] = {"blue", "red", " red", "red  x", "\tblue\n", ""};
    w.is_ally_fn = game::team_deathmatch::is_ally;

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        w.planes.clear();
        w.units.clear();
        for (int i = 0; i < 60; ++i) {
            auto p = place_plane(w, {ground(random), height(random), ground(random)},
                                 test_support::yaw_degrees(turn(random)), one_in(random) == 0 ? 0 : 100);
            p->net_vars.set("team", teams[static_cast<size_t>(one_in(random))]);
        }
        for (int i = 0; i < 80; ++i)
            place_unit(w, {ground(random), 0, ground(random)}, one_in(random) == 0 ? game::align_ally : game::align_enemy,
                       one_in(random) == 0 ? 0 : 100);
        // A plane the world no longer lists, still alive, and a counter-measure in some rounds.
        const auto unlisted = place_plane(w, {ground(random), 1000, ground(random)});
        w.planes.pop_back();
        if (round % 3 == 2) {
            w.planes[7]->special.id = "ECM";
            w.planes[7]->special.range = 3000;
            w.planes[7]->ecm_time = 1000;
        }

        for (const auto &p : w.planes) {
            // Earlier lists: a scan of its own, then odd entries a scan would not make.
            p->update_targets(w);
            // The values are the target, its locks, distance and cosine. This entry's target is
            // alive but not on the world's list; the next one claims a distance of 20,000, past
            // the 12,000 reach.
            p->targets.push_back({unlisted, 1, 50, 1});
            p->targets.push_back({w.units[static_cast<size_t>(one_in(random))], 2, 20000, 0});
            if (!p->targets.empty())
                p->targets.front().locks = 3;
        }
        // Everything moves a little before the next scans.
        for (const auto &p : w.planes)
            p->phys->pos = p->phys->pos + vec3{ground(random) * 0.05f, 0, ground(random) * 0.05f};

        for (const auto &p : w.planes) {
            // A scan starts from the previous list, so the first scan's result must not feed the
            // second. This copy is put back in between.
            const auto before = p->targets;
            p->update_targets(w);
            const auto walked = view(*p);
            const bool walked_jam = p->jammed;

            p->targets = before;
            w.target_index.build(w.planes, w.units);
            p->update_targets(w);
            // Cleared before the next plane, whose first scan has to be a full walk again.
            w.target_index.clear();
            EXPECT_EQ(view(*p), walked);
            EXPECT_EQ(p->jammed, walked_jam);
        }
    }
}

TEST_F(target_grid_test, unit_searches_find_what_the_full_walk_finds)
{
    game::object_info hunter;
    hunter.ai = "air_multirole";
    hunter.hp = 100;
    hunter.speed = {0, 30, 50, 10, 20};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> ground(-20000, 20000);
    std::uniform_int_distribution<int> one_in(0, 4);

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        w.planes.clear();
        w.units.clear();
        for (int i = 0; i < 30; ++i)
            place_plane(w, {ground(random), 2000, ground(random)}, {}, one_in(random) == 0 ? 0 : 100);
        std::vector<std::shared_ptr<game::unit_vehicle>> vehicles;
        for (int i = 0; i < 40; ++i) {
            const int align = one_in(random) == 0 ? game::align_ally : game::align_enemy;
            vehicles.push_back(place_vehicle(w, hunter, {ground(random), 0, ground(random)}, {}, align));
            if (i % 2)
                place_unit(w, {ground(random), 0, ground(random)}, game::align_ally);
            vehicles.back()->set_target_search(i % 3 == 0 ? game::search_player : game::search_all);
        }
        for (const auto &v : vehicles)
            v->update(16, w);  // the first update only looks at the ground

        for (const auto &v : vehicles) {
            // The update may move the vehicle, so its place is kept and put back before the second
            // search; otherwise the two would start from different points.
            const vec3 pos = v->get_pos();
            v->set_target(nullptr);
            v->update(16, w);
            const auto walked = v->target.lock();

            v->set_pos(pos);
            v->set_target(nullptr);
            w.target_index.build(w.planes, w.units);
            v->update(16, w);
            w.target_index.clear();
            EXPECT_EQ(v->target.lock(), walked);
            v->set_pos(pos);
        }
    }
}

TEST_F(target_grid_test, area_damage_reaches_what_the_full_walk_reaches)
{
    std::mt19937 random(29);
    std::uniform_real_distribution<float> ground(-40000, 40000);
    // The blasts do 60 damage, so with 1 to 150 hp some objects can die and others live on.
    std::uniform_int_distribution<int> hp(1, 150);
    std::uniform_int_distribution<int> one_in(0, 3);
    for (int i = 0; i < 40; ++i)
        place_plane(w, {ground(random), 1000, ground(random)});
    for (int i = 0; i < 40; ++i)
        place_unit(w, {ground(random), 0, ground(random)});
    // Clusters, so that blasts reach several objects; one blast centre sits on a cell line.
    std::vector<vec3> centres;
    for (int i = 0; i < 12; ++i) {
        const vec3 c{ground(random), 500, ground(random)};
        centres.push_back(c);
        // The plane is 300 from the centre and the unit about 860, between the two radii used
        // below, 800 and 2000.
        place_plane(w, c + vec3{300, 0, 0});
        place_unit(w, c + vec3{0, -500, -700});
    }
    centres.push_back({cell, 500, 0});
    // This unit and the plane below stand on opposite sides of the cell line, so a blast there has
    // to look into both cells.
    place_unit(w, {cell - 900, 0, 0});
    place_plane(w, {cell + 900, 500, 0});

    // Kills respawn the victim in the middle of some blasts: far away, or into the blast.
    const auto respawn_rule = [&](bool into_blast, const vec3 &centre) {
        // Captured by value, because the world keeps the handler and runs it after this lambda has
        // returned. `find_plane` gives null for a unit, so only planes respawn.
        w.on_kill_fn = [this, into_blast, centre](const std::shared_ptr<game::object> &,
                                                  const std::shared_ptr<game::object> &victim) {
            if (auto p = w.find_plane(victim))
                w.respawn(p, into_blast ? centre + vec3{10, 0, 0} : vec3{1e6f, 1000, 1e6f}, {});
        };
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> start;
        for (int i = 0; w.get_object(i); ++i)
            start.push_back(hp(random));
        const auto reset = [&] {
            for (int i = 0; w.get_object(i); ++i)
                w.get_object(i)->hp = start[static_cast<size_t>(i)];
        };
        for (size_t c = 0; c < centres.size(); ++c) {
            SCOPED_TRACE(c);
            // Drawn once per centre, before either run, so that both runs get the same respawn
            // rule.
            const bool into_blast = one_in(random) == 0;
            std::vector<vec3> where;
            for (const auto &p : w.planes)
                where.push_back(p->phys->pos);
            const auto place_back = [&] {
                for (size_t i = 0; i < w.planes.size(); ++i)
                    w.planes[i]->phys->pos = where[i];
            };
            const float radius = round == 2 ? 2000.0f : 800.0f;

            reset();
            respawn_rule(into_blast, centres[c]);
            const bool walked_any = w.area_damage(centres[c], radius, 60, nullptr);
            std::vector<int> walked;
            for (int i = 0; w.get_object(i); ++i)
                walked.push_back(w.get_object(i)->hp);
            place_back();

            // The first run has already spent the hp, so it is set again, and the index is built
            // only once the planes are back in place.
            reset();
            w.target_index.build(w.planes, w.units);
            const bool gridded_any = w.area_damage(centres[c], radius, 60, nullptr);
            w.target_index.clear();
            std::vector<int> gridded;
            for (int i = 0; w.get_object(i); ++i)
                gridded.push_back(w.get_object(i)->hp);
            place_back();

            EXPECT_EQ(gridded_any, walked_any);
            // The hp of all objects is compared, so a missed object, an extra one or a double hit
            // shows.
            EXPECT_EQ(gridded, walked);
        }
    }
}

TEST(team_words, a_team_is_the_first_word_of_its_value)
{
    struct scenario {
        const char *value;
        const char *team;
    };
    // Spaces, tabs, newlines, `\r`, `\v` and `\f` all separate words and are skipped at the start;
    // a value with no word in it gives an empty team.
    const scenario scenarios[] = {{"red", "red"},     {"  red  ", "red"}, {"red blue", "red"},
                                  {"\tblue\n", "blue"}, {"", ""},         {" \r\v\f ", ""}};
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.value);
        auto p = std::make_shared<game::plane>();
        p->net_vars.set("team", s.value);
        EXPECT_EQ(game::team_deathmatch::team_of(*p), s.team);
    }
    auto plain = std::make_shared<game::plane>();
    auto spaced = std::make_shared<game::plane>();
    auto none = std::make_shared<game::plane>();
    plain->net_vars.set("team", "red");
    spaced->net_vars.set("team", " red\t");
    EXPECT_TRUE(game::team_deathmatch::is_ally(plain, spaced));
    // A plane with no team is no ally of one that has a team, and a null object is no ally either.
    EXPECT_FALSE(game::team_deathmatch::is_ally(plain, none));
    EXPECT_FALSE(game::team_deathmatch::is_ally(plain, nullptr));
}

} // namespace
