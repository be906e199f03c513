/*
 * Builds the triangle squares and the in-memory files the physics tests share. Squares go into
 * collision chunks; their vertex order sets the side that can be hit. The provider is filled on
 * first use and lives until exit, so files a test adds stay visible to later ones.
 */
#include "tests/phys/phys_fixtures.h"

#include "tests/fixtures/text_params_writer.h"
#include "tests/support/memory_provider.h"

#include "engine/resources/resources_provider.h"

namespace phys_fixtures {

fixtures::colh_list wall(float z, float half_width, float bottom, float top)
{
    // (b - a) x (c - a) must point to -z: a = (-w, bottom), b = (-w, top), c = (w, bottom)
    const fixtures::float3 a{-half_width, bottom, z}, b{-half_width, top, z}, c{half_width, bottom, z},
        d{half_width, top, z};
    return {{a, b, c}, {c, b, d}};
}

fixtures::colh_list roof(float y, float half_width)
{
    // (b - a) x (c - a) points to +y: with half_width 5 it is (0, 0, 10) x (10, 0, 0) = (0, 100,
    // 0). Swapping two vertices would turn the face down.
    const fixtures::float3 a{-half_width, y, -half_width}, b{-half_width, y, half_width}, c{half_width, y, -half_width},
        d{half_width, y, half_width};
    return {{a, b, c}, {c, b, d}};
}

test_support::memory_provider &data()
{
    static test_support::memory_provider provider;
    static bool filled = false;
    if (!filled) {
        filled = true;
        fixtures::text_params_writer arms;
        // m_turn starts at its top speed, 360 km/h or 100 m/s, so tests can count on 10 m per 100
        // ms step.
        arms.comment("#")
            .real(".m_test.action.noAcceleTime", 0.25f)
            .real(".m_test.action.gravity", 9.8f)
            .real(".m_test.action.accele", 360)
            .real(".m_test.action.speedInit", 180)
            .real(".m_test.action.speedMax", 1800)
            .real(".m_test.action.rotAngMax", 90)
            .real(".m_test.action.rotAngMaxHi", 120)
            .real(".m_test.action.rotAngMaxLow", 45)
            .real(".m_turn.action.speedInit", 360)
            .real(".m_turn.action.speedMax", 360)
            .real(".b_test.action.gravity", 9.8f)
            .integer(".m_test.action.count", 4);
        provider.add("Arms/ArmsParam.txt", arms.text());
        provider.add("Player/Behavior/param_p_typical.bin", param_block(typical_plane_values()));
    }
    return provider;
}

void install()
{
    // Calling this again puts the shared data back after a test has installed its own provider.
    zuk_resources::set_resources_provider(&data());
}

} // namespace phys_fixtures
