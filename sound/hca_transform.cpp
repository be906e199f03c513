#include "sound/hca_transform.h"

#include "sound/hca_tables.h"
#include "sound/hca_window.h"

#include <cstring>

namespace sound::hca {

namespace {

// Butterfly pass p: 2^p groups of span 64 / 2^p; the source is consumed two values at a
// time. The pass number is a template argument so that the compiler lays out each pass's
// loops for its own span.
template <int P>
void butterflies(const float *src, float *dst)
{
    constexpr int groups = 1 << P;
    constexpr int h = 64 >> P;
    for (int j = 0; j < groups; ++j) {
        float *lo = dst + 2 * h * j;
        float *hi = lo + h;
        const float *in = src + 2 * h * j;
        for (int k = 0; k < h; ++k) {
            const float a = in[2 * k];
            const float b = in[2 * k + 1];
            lo[k] = b + a;
            hi[k] = a - b;
        }
    }
}

// Rotation pass p: 64 / 2^p groups of span 2^p.
template <int P>
void rotations(const float *src, float *dst, const tables &t)
{
    constexpr int groups = 64 >> P;
    constexpr int h = 1 << P;
    const float *rc = t.rotation_cos[P];
    const float *rs = t.rotation_sin[P];
    for (int j = 0; j < groups; ++j) {
        const float *s = src + 2 * h * j;
        float *d = dst + 2 * h * j;
        for (int k = 0; k < h; ++k) {
            const float a = s[k];
            const float b = s[h + k];
            const float c = rc[h * j + k];
            const float e = rs[h * j + k];
            d[k] = a * c - b * e;
            d[2 * h - 1 - k] = a * e + b * c;
        }
    }
}

} // namespace

void imdct(file::channel &ch, float *out)
{
    transform(ch);
    overlap_add(ch, out);
}

void transform(file::channel &ch)
{
    const tables &t = get_tables();
    float *x = ch.spectrum;
    float *a = ch.work_a;

    // Seven butterfly passes from the spectrum end in work A; seven rotation passes from
    // there end back in the spectrum buffer.
    butterflies<0>(x, a);
    butterflies<1>(a, x);
    butterflies<2>(x, a);
    butterflies<3>(a, x);
    butterflies<4>(x, a);
    butterflies<5>(a, x);
    butterflies<6>(x, a);
    rotations<0>(a, x, t);
    rotations<1>(x, a, t);
    rotations<2>(a, x, t);
    rotations<3>(x, a, t);
    rotations<4>(a, x, t);
    rotations<5>(x, a, t);
    rotations<6>(a, x, t);

    std::memcpy(ch.work_b, x, sizeof ch.work_b);
}

void overlap_add(file::channel &ch, float *out)
{
    const auto &w = hca_window();
    const float *b = ch.work_b;
    float *o = ch.overlap;
    for (int i = 0; i < 64; ++i) {
        out[i] = w[i] * b[64 + i] + o[i];
        out[64 + i] = w[64 + i] * b[127 - i] - o[64 + i];
    }
    for (int i = 0; i < 64; ++i) {
        o[i] = w[127 - i] * b[63 - i];
        o[64 + i] = w[63 - i] * b[i];
    }
}

} // namespace sound::hca
