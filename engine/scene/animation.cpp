/*
 * Resets handles to full playback, numbering every reset from one counter shared by all handles.
 */
#include "engine/scene/animation.h"

namespace zuk_scene {

namespace {

std::uint32_t version_counter = 0;

} // namespace

void animation::reset()
{
    first = 0;
    last = get() ? get()->get_duration() : 0;
    speed = 1;
    weight = 1;
    version = ++version_counter;
}

} // namespace zuk_scene
