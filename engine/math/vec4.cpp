/*
 * Lends out one vec4 per thread, cleared on each call.
 */
#include "engine/math/vec4.h"

namespace zuk_math {

vec4 &vec4::zero()
{
    static thread_local vec4 v;
    v = {};
    return v;
}

} // namespace zuk_math
