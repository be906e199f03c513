#include "sound/hca_window.h"

#include <cmath>
#include <numbers>

namespace sound {

namespace {

// How the table is made. Only W[0], W[1], W[2] and W[63] of the format's window are known
// (the second half follows from them); the rest is ours, built so that the lapped transform
// still reconstructs exactly:
//   W[n]      = sin(pi/2 * F(n))                       for n = 0 ... 63
//   W[64 + i] = -sqrt(1 - W[63 - i]^2)                 for i = 0 ... 63
// with F(n) = 1/2 + c1 u + c3 u^3 + c5 u^5 + c7 u^7 and u = (n + 1/2) / 128 - 1/2. F is odd
// about the middle of the window, smooth, and rises monotonically from near 0 to 1/2 over
// the first half. The four coefficients are the solution of the linear system that makes
// W[0] = 0.0006905338, W[1] = 0.001976235, W[2] = 0.003673865 and W[63] = 0.6988376 exactly;
// W[64] = -0.7152804 and W[127] = -0.9999998 then follow. Computed in double, stored as float.
// Swapping in other values means replacing this table and nothing else.
constexpr double c1 = 1.895020985127231;
constexpr double c3 = -6.904754210654585;
constexpr double c5 = 19.725214493615795;
constexpr double c7 = -25.723950541821832;

std::array<float, 128> make_window()
{
    double rising[64];
    for (int n = 0; n < 64; ++n) {
        const double u = (n + 0.5) / 128.0 - 0.5;
        const double u2 = u * u;
        const double f = 0.5 + u * (c1 + u2 * (c3 + u2 * (c5 + u2 * c7)));
        rising[n] = std::sin(std::numbers::pi / 2 * f);
    }
    std::array<float, 128> w{};
    for (int i = 0; i < 64; ++i) {
        w[i] = static_cast<float>(rising[i]);
        w[64 + i] = static_cast<float>(-std::sqrt(1.0 - rising[63 - i] * rising[63 - i]));
    }
    return w;
}

} // namespace

const std::array<float, 128> &hca_window()
{
    static const std::array<float, 128> window = make_window();
    return window;
}

} // namespace sound
