#include "tests/phys/phys_fixtures.h"

#include "tests/fixtures/bytes.h"
#include "tests/fixtures/text_params_writer.h"
#include "tests/support/memory_provider.h"

#include "engine/resources/resources_provider.h"

namespace phys_fixtures {

namespace {

void put_runs(fixtures::byte_sink &out, const zuk_math::vec3 (&lanes)[4])
{
    for (const auto &v : lanes)
        out.f32(v.x);
    for (const auto &v : lanes)
        out.f32(v.y);
    for (const auto &v : lanes)
        out.f32(v.z);
}

} // namespace

// Layout: "COLH", u16 group count at 16, u32 table offset at 20, the table at 32 (one group),
// the group at 48 (list count at +22, box at +32 and +48, list offsets at +176, one u16 per
// list after them), then each list: u16 packet count at +2, packets from +16.
std::string colh_chunk(const std::vector<std::vector<triangle>> &lists, const zuk_math::vec3 &box_origin,
                       const zuk_math::vec3 &box_delta)
{
    fixtures::byte_sink out;
    out.raw("COLH");
    out.zeros(12);
    out.u16(1);
    out.zeros(2);
    out.u32(32);
    out.zeros(8);
    out.u32(48); // table: the group
    out.u32(0);
    out.zeros(8);
    const size_t group = out.size();
    out.zeros(22);
    out.u16(static_cast<uint16_t>(lists.size()));
    out.zeros(8);
    out.f32(box_origin.x);
    out.f32(box_origin.y);
    out.f32(box_origin.z);
    out.zeros(4);
    out.f32(box_delta.x);
    out.f32(box_delta.y);
    out.f32(box_delta.z);
    out.zeros(group + 176 - out.size());
    const size_t offsets = out.size();
    for (size_t i = 0; i < lists.size(); ++i)
        out.u32(0);
    for (size_t i = 0; i < lists.size(); ++i)
        out.u16(0);
    for (size_t i = 0; i < lists.size(); ++i) {
        out.align(16);
        out.put_u32_at(offsets + 4 * i, static_cast<uint32_t>(out.size()));
        const auto &tris = lists[i];
        const size_t packets = (tris.size() + 3) / 4;
        out.u16(0);
        out.u16(static_cast<uint16_t>(packets));
        out.zeros(12);
        for (size_t p = 0; p < packets; ++p) {
            zuk_math::vec3 p0[4], q1[4], q2[4], n[4];
            for (size_t k = 0; k < 4 && 4 * p + k < tris.size(); ++k) {
                const triangle &t = tris[4 * p + k];
                p0[k] = t.a;
                q1[k] = t.b - t.a;
                q2[k] = t.c - t.a;
                n[k] = zuk_math::cross(q1[k], q2[k]);
            }
            put_runs(out, p0);
            put_runs(out, q1);
            put_runs(out, q2);
            put_runs(out, n);
        }
    }
    return out.take();
}

std::string placement_chunk(const std::vector<placement> &records, long count)
{
    fixtures::byte_sink out;
    out.raw("MPT0");
    out.zeros(124);
    out.u32(static_cast<uint32_t>(count < 0 ? static_cast<long>(records.size()) : count));
    out.zeros(16);
    for (const placement &r : records) {
        out.f32(r.pos.x);
        out.f32(r.pos.y);
        out.f32(r.pos.z);
        out.f32(r.angle);
    }
    return out.take();
}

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

std::vector<triangle> wall(float z, float half_width, float bottom, float top)
{
    // (b - a) x (c - a) must point to -z: a = (-w, bottom), b = (-w, top), c = (w, bottom)
    zuk_math::vec3 a(-half_width, bottom, z), b(-half_width, top, z), c(half_width, bottom, z),
        d(half_width, top, z);
    return {{a, b, c}, {c, b, d}};
}

std::vector<triangle> roof(float y, float half_width)
{
    zuk_math::vec3 a(-half_width, y, -half_width), b(-half_width, y, half_width), c(half_width, y, -half_width),
        d(half_width, y, half_width);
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
