#pragma once
// A flying body of the physical world and the callback through which the world reports hits.

#include "engine/math/quat.h"
#include "engine/math/vec3.h"

#include <functional>
#include <memory>

namespace phys {

// Forward axis +z, up +y, right +x in the body's own frame.
class object {
public:
    virtual ~object() = default;

    zuk_math::vec3 pos;  // metres
    zuk_math::quat rot;  // identity when made
    zuk_math::vec3 vel;  // metres per second
};

// (the body that hit, the other body: always empty here); an empty callback is not called.
using hit_callback = std::function<void(const std::shared_ptr<object> &, const std::shared_ptr<object> &)>;

} // namespace phys
