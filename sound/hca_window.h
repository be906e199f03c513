#pragma once
// The synthesis window of the HCA transform, kept as one table in one place.

#include <array>

namespace sound {

// 128 values: the first 64 positive and rising, W[64 + i] = -sqrt(1 - W[63 - i]^2).
const std::array<float, 128> &hca_window();

} // namespace sound
