#pragma once
// Bodies leave the physics when the game drops its last reference to them.

#include <iterator>
#include <utility>

namespace phys {

// Moves the shared pointers that someone besides the run still holds to the front, in their
// order, and returns the new end; the caller erases the rest. Empty pointers go too.
template <typename Iterator>
Iterator remove_unreferenced(Iterator begin, Iterator end)
{
    Iterator out = begin;
    for (Iterator at = begin; at != end; ++at) {
        if (*at && at->use_count() > 1) {
            if (out != at)
                *out = std::move(*at);
            ++out;
        }
    }
    return out;
}

} // namespace phys
