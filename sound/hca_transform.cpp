#include "sound/hca_transform.h"

#include "sound/hca_tables.h"
#include "sound/hca_window.h"

#include <cstring>
#include <utility>

namespace sound::hca {

void imdct(file::channel &ch, float *out)
{
    const tables &t = get_tables();
    const auto &w = hca_window();

    // Butterflies: the source is consumed two values at a time; each pass halves the span.
    float *src = ch.spectrum;
    float *dst = ch.work_a;
    for (int p = 0; p < 7; ++p) {
        const int groups = 1 << p;
        const int h = 64 >> p;
        const float *in = src;
        for (int j = 0; j < groups; ++j) {
            float *lo = dst + 2 * h * j;
            float *hi = lo + h;
            for (int k = 0; k < h; ++k) {
                const float a = in[0];
                const float b = in[1];
                in += 2;
                lo[k] = b + a;
                hi[k] = a - b;
            }
        }
        std::swap(src, dst);
    }
    // Seven passes from the spectrum: the result is in work A. Rotations back into the
    // spectrum buffer, doubling the span each pass.
    src = ch.work_a;
    dst = ch.spectrum;
    for (int p = 0; p < 7; ++p) {
        const int groups = 64 >> p;
        const int h = 1 << p;
        const float *rc = t.rotation_cos[p];
        const float *rs = t.rotation_sin[p];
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
        std::swap(src, dst);
    }

    float *b = ch.work_b;
    std::memcpy(b, ch.spectrum, sizeof ch.work_b);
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
