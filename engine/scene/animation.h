#pragma once
// The handle through which a mesh layer plays key-framed bone animation: the key frames
// are an unnamed entry of the animation cache, made from reader data with create();
// the handle adds the played range, looping, speed and weight, and a version that
// tells mesh layers to rebuild their bone mapping.

#include "engine/render/animation.h"
#include "engine/scene/proxy.h"
#include "engine/scene/scene_shared.h"

#include <cstdint>

namespace zuk_scene {

using shared_animation = zuk_render::animation;

class animation : public scene_shared<shared_animation> {
public:
    // Plays the whole payload at speed 1 and full weight, under a new version.
    void reset();

    // last - first, as an unsigned number; 0 freezes the layers that play it at time 0.
    std::uint32_t get_duration() const { return last - first; }

    bool loop = true;
    std::uint32_t first = 0; // first played frame time, ms
    std::uint32_t last = 0;  // last played frame time, ms
    float speed = 1;         // negative plays backwards
    float weight = 1;        // blend weight of the layer
    std::uint32_t version = 0;
};

using animation_proxy = proxy<animation>;

} // namespace zuk_scene
