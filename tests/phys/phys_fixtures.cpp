#include "tests/phys/phys_fixtures.h"

#include "tests/fixtures/bytes.h"
#include "tests/fixtures/text_params_writer.h"
#include "tests/support/memory_provider.h"

#include "engine/resources/resources_provider.h"

namespace phys_fixtures {

std::string param_block(const std::map<int, float> &values)
{
    fixtures::byte_sink out;
    out.u32(0x12345678);
    for (int i = 0; i < 183; ++i) {
        auto found = values.find(i);
        out.f32(found == values.end() ? 0.0f : found->second);
    }
    return out.take();
}

std::map<int, float> typical_plane_values()
{
    std::map<int, float> v;
    for (int i = 0; i < 10; ++i) {
        v[3 * i] = 30 + 5.0f * i;      // pitch rate
        v[3 * i + 1] = 10 + 1.0f * i;  // yaw rate
        v[3 * i + 2] = 90 + 10.0f * i; // roll rate
        v[30 + 3 * i] = 20;            // bank: pitch
        v[30 + 3 * i + 1] = 40;        // bank: yaw
        v[60 + i] = 100.0f * i;        // knots
    }
    v[83] = 1;     // pitch response
    v[84] = 1;     // yaw response
    v[85] = 2;     // roll response
    v[103] = 10;   // stall turn
    v[104] = 1.2f; // pitch positive factor
    v[117] = 4;    // thrust
    v[118] = 30;   // brake drag
    v[119] = 2;    // boost time
    v[122] = 2;    // boost factor
    v[126] = 1500; // hit points
    v[127] = 1200; // max speed
    v[128] = 500;  // cruise speed
    v[130] = 200;  // stall speed
    v[131] = 150;  // min speed
    return v;
}

fixtures::colh_list wall(float z, float half_width, float bottom, float top)
{
    // (b - a) x (c - a) must point to -z: a = (-w, bottom), b = (-w, top), c = (w, bottom)
    const fixtures::float3 a{-half_width, bottom, z}, b{-half_width, top, z}, c{half_width, bottom, z},
        d{half_width, top, z};
    return {{a, b, c}, {c, b, d}};
}

fixtures::colh_list roof(float y, float half_width)
{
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
    zuk_resources::set_resources_provider(&data());
}

} // namespace phys_fixtures
