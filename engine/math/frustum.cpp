/*
 * Turns a view-projection matrix into six inward-facing planes, then rejects a box once even its
 * corner farthest along a plane's normal lies behind that plane.
 */
#include "engine/math/frustum.h"

namespace zuk_math {

frustum::frustum(const mat4 &m)
{
    auto row = [&m](int r) { return vec4(m[r], m[4 + r], m[8 + r], m[12 + r]); };
    const vec4 w = row(3);
    const vec4 rows[6] = {w - row(0), w + row(0), w - row(1), w + row(1), w - row(2), w + row(2)};
    for (int i = 0; i < 6; ++i) {
        plane &p = planes[i];
        p.n = rows[i].xyz();
        p.d = rows[i].w;
        float l = p.n.length();
        // Rows too short to normalise keep their raw n and d, which avoids dividing by zero.
        if (l > 0.0001f) {
            p.n /= l;
            p.d /= l;
        }
        p.abs_n = p.n;
        p.abs_n.abs();
    }
}

bool frustum::test_intersect(const aabb &box) const
{
    for (const plane &p : planes)
        if (dot(p.n, box.origin) + dot(p.abs_n, box.delta) + p.d < 0)
            return false;
    return true;
}

} // namespace zuk_math
