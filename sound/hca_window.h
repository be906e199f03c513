#pragma once
// The synthesis window of the HCA transform, kept as one table in one place.

#include <array>

namespace sound {

// The format's 128 values: the first 64 positive and rising, the last 64 negative and falling.
const std::array<float, 128> &hca_window();

} // namespace sound
