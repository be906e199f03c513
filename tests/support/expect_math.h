#pragma once
// Near-equality of vectors and rotations, component by component, within a tolerance the
// caller picks (what float arithmetic can promise differs from test to test), with an
// optional label for the failure message. Header-only, so the doubles' library stays free
// of the test framework.

#include "engine/math/quat.h"
#include "engine/math/vec3.h"

#include <gtest/gtest.h>

namespace test_support {

inline void expect_near(const zuk_math::vec3 &got, const zuk_math::vec3 &want, float tolerance, const char *what = "")
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

inline void expect_near(const zuk_math::quat &got, const zuk_math::quat &want, float tolerance, const char *what = "")
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
    EXPECT_NEAR(got.w, want.w, tolerance) << what;
}

} // namespace test_support
