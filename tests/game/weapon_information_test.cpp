/*
 * Builds weapon records from a parameter text served out of memory and compares them field by
 * field. The text is parsed once, and each record is then looked up by its id. The expected values
 * show the conversions made on the way: seconds become whole milliseconds, a full lock-on angle
 * becomes the cosine of its half, and km/h becomes m/s. An id that matches nothing still gives a
 * filled record.
 */
#include "game/weapon_information.h"

#include "containers/text_params.h"
#include "tests/fixtures/text_params_writer.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using game::weapon_information;

namespace {

// The provider is a local that the global setter only points to, so it is unset before returning.
// The parameters must therefore be read completely by their constructor.
text_params read_params(const std::string &text)
{
    test_support::memory_provider files;
    files.add("Arms/ArmsParam.txt", text);
    zuk_resources::set_resources_provider(&files);
    text_params params("Arms/ArmsParam.txt");
    zuk_resources::set_resources_provider(nullptr);
    return params;
}

// The lock-on and launch parameters of one weapon as the served file writes them.
fixtures::text_params_writer &weapon(fixtures::text_params_writer &w, const std::string &id, float angle)
{
    // The stored keys start with a dot, as in ".SAAM.lockon.range", while the id given to
    // weapon_information has none.
    const std::string x = "." + id;
    // Two values test truncation: a lock count of 4.9 must become 4, and a reload of 0.0009 s is
    // 0.9 ms, which must become 0.
    return w.real(x + ".lockon.range", 3000)
        .real(x + ".lockon.angle", angle)
        .real(x + ".lockon_dfm.timeLockon", 1.5f)
        .real(x + ".lockon.lockonNum", 4.9f)
        .integer(x + ".lockon.target_air", 1, "S16")
        .integer(x + ".lockon.target_grd", 0, "S16")
        .real(x + ".action.range", 5000)
        .real(x + ".lockon.reload", 0.0009f)
        .real(x + ".action.speedInit", 3600)
        .real(x + ".action.gravity", 9.8f);
}

} // namespace

TEST(weapon_information, converts_every_field)
{
    fixtures::text_params_writer w;
    weapon(w, "_MISSILE", 60);
    weapon(w, "SAAM", 60);
    w.real(".GPB.lockon.target_air", 1) // a float where an integer belongs
        .integer(".GPB.lockon.target_grd", 2, "S32")
        .real(".GPB.lockon.reload", 2.5f)
        .real(".HUGE.lockon_dfm.timeLockon", 3e30f)
        .real(".HUGE.lockon.lockonNum", -3e30f)
        .real(".HUGE.lockon.reload", 2147483.5f);
    const text_params params = read_params(w.text());

    const weapon_information m(params, "_MISSILE", "aim7");
    EXPECT_EQ(m.id, "_MISSILE");
    EXPECT_EQ(m.model, "aim7");
    EXPECT_EQ(m.lock_range, 3000);
    // The stored 60 degrees span the whole cone, so the cosine is taken at 30.
    EXPECT_FLOAT_EQ(m.lock_cos, std::cos(30.0f * 3.1415927f / 180));
    EXPECT_EQ(m.lock_time, 1500);
    EXPECT_EQ(m.lock_count, 4);
    EXPECT_TRUE(m.target_air);
    EXPECT_FALSE(m.target_grd);
    EXPECT_EQ(m.range, 5000);
    EXPECT_EQ(m.reload, 0) << "shorter than a millisecond";
    // The product is compared exactly, because 3600 * 0.2777778f lands slightly off 1000 and has
    // to be kept unrounded.
    EXPECT_EQ(m.speed_init, 3600 * 0.2777778f);
    EXPECT_NE(m.speed_init, 1000.0f);
    EXPECT_FLOAT_EQ(m.gravity, 9.8f);

    // The semi-active missile locks within a narrower cone.
    EXPECT_FLOAT_EQ(weapon_information(params, "SAAM", "").lock_cos, std::cos(9.0f * 3.1415927f / 180));

    const weapon_information gpb(params, "GPB", "gbu16");
    // A float 1 is not accepted for an integer flag, which stays false; the integer 2 on the next
    // line shows that values other than 1 can mean true.
    EXPECT_FALSE(gpb.target_air);
    EXPECT_TRUE(gpb.target_grd);
    EXPECT_EQ(gpb.reload, 2500);

    // Values past the int range saturate.
    const weapon_information huge(params, "HUGE", "");
    // Casting a float outside the int range is undefined behaviour in C++, so 3e30 s and a count
    // of -3e30 have to be clamped before the cast.
    EXPECT_EQ(huge.lock_time, INT_MAX);
    EXPECT_EQ(huge.lock_count, INT_MIN);
    EXPECT_EQ(huge.reload, INT_MAX);
}

TEST(weapon_information, unknown_and_default_records)
{
    const text_params params = read_params("float .QAAM.lockon.range : 100\r\n");
    // Ids are matched exactly.
    for (const char *id : {"qaam", "", "QAAM.lockon"}) {
        SCOPED_TRACE(id);
        const weapon_information w(params, id, "m");
        EXPECT_EQ(w.lock_range, 0);
        EXPECT_EQ(w.lock_cos, 1);
        EXPECT_EQ(w.lock_time, 0);
        EXPECT_EQ(w.lock_count, 0);
        EXPECT_FALSE(w.target_air);
        EXPECT_FALSE(w.target_grd);
        EXPECT_EQ(w.range, 0);
        EXPECT_EQ(w.reload, 0);
        EXPECT_EQ(w.speed_init, 0);
        EXPECT_EQ(w.gravity, 0);
    }
    const weapon_information none;
    EXPECT_EQ(none.id, "");
    // No angle was converted here, so the cosine is a plain 0; a failed lookup above converts
    // angle 0 and gives 1.
    EXPECT_EQ(none.lock_cos, 0);
}
