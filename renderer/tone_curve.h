#pragma once
// Tone curves: the 256 x 1 colour lookup the post-process applies to the whole frame.

#include "engine/resources/resources_provider.h"
#include "engine/scene/texture.h"

namespace renderer {

// A ".tcb" resource: three planar curves of 256 bytes (red, green, blue); texel i is
// (red[i], green[i], blue[i]), clamped at the edges. A resource that is missing or shorter
// than 768 bytes is logged and replaced by "Map/tonecurve_default.tcb", then by an identity
// ramp, so the result always holds a 256 x 1 texture (an empty one would turn the frame black).
zuk_scene::texture_internal load_tonecurve(const char *name);

// A custom pack's "tonecurve.tga" (or "tonecurve.dds"), DDS tried before TGA, clamped at the
// edges; an empty texture, with a log line, when the pack has neither or neither decodes.
zuk_scene::texture_internal load_tonecurve_tga(zuk_resources::resources_provider &pack);

} // namespace renderer
