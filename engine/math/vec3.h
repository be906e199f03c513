#pragma once
// Three-component float vector; +Y up, +Z forward, +X right.

namespace zuk_math {

struct vec3 {
    float x = 0, y = 0, z = 0;

    vec3() = default;
    vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

} // namespace zuk_math
