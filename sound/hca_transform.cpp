#include "sound/hca_transform.h"

#include "sound/hca_tables.h"
#include "sound/hca_window.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The passes work on four lanes at a time. Every lane does exactly the float operations of
// the one-value-at-a-time form (the same products, sums and differences, rounded the same
// way); only where the values sit in registers differs, so the output is the same to the bit.

namespace sound::hca {

namespace {

using v4 = float __attribute__((vector_size(16)));

inline v4 load(const float *p)
{
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float *p, v4 v) { std::memcpy(p, &v, sizeof v); }
inline v4 evens(v4 a, v4 b) { return __builtin_shufflevector(a, b, 0, 2, 4, 6); }
inline v4 odds(v4 a, v4 b) { return __builtin_shufflevector(a, b, 1, 3, 5, 7); }
inline v4 reversed(v4 a) { return __builtin_shufflevector(a, a, 3, 2, 1, 0); }

// Butterfly pass p: 2^p groups of span h = 64 / 2^p. The source is consumed two values at a
// time (a, b); pair t lands in group t / h at k = t % h: b + a there, a - b h further on.
template <int P>
void butterflies(const float *src, float *dst)
{
    constexpr int h = 64 >> P;
    for (int t = 0; t < 64; t += 4) {
        const v4 v0 = load(src + 2 * t), v1 = load(src + 2 * t + 4);
        const v4 a = evens(v0, v1), b = odds(v0, v1);
        const v4 sum = b + a, difference = a - b;
        if constexpr (h >= 4) {
            const int j = t / h, k = t % h;
            store(dst + 2 * h * j + k, sum);
            store(dst + 2 * h * j + h + k, difference);
        } else if constexpr (h == 2) {
            // Two groups: sums and differences of pairs t and t + 1, then of t + 2 and t + 3.
            store(dst + 2 * t, __builtin_shufflevector(sum, difference, 0, 1, 4, 5));
            store(dst + 2 * t + 4, __builtin_shufflevector(sum, difference, 2, 3, 6, 7));
        } else {
            store(dst + 2 * t, __builtin_shufflevector(sum, difference, 0, 4, 1, 5));
            store(dst + 2 * t + 4, __builtin_shufflevector(sum, difference, 2, 6, 3, 7));
        }
    }
}

// Rotation pass p: 64 / 2^p groups of span h = 2^p. In group j, a = src[2hj + k] and
// b = src[2hj + h + k] turn by the pass's angle k: a c - b e at 2hj + k, a e + b c at the
// mirrored place 2hj + 2h - 1 - k.
template <int P>
void rotations(const float *src, float *dst, const tables &t)
{
    constexpr int h = 1 << P;
    const float *rc = t.rotation_cos[P];
    const float *rs = t.rotation_sin[P];
    if constexpr (h >= 4) {
        for (int j = 0; j < 64 / h; ++j) {
            for (int k = 0; k < h; k += 4) {
                const v4 a = load(src + 2 * h * j + k), b = load(src + 2 * h * j + h + k);
                const v4 c = load(rc + h * j + k), e = load(rs + h * j + k);
                store(dst + 2 * h * j + k, a * c - b * e);
                store(dst + 2 * h * j + 2 * h - 4 - k, reversed(a * e + b * c));
            }
        }
    } else if constexpr (h == 2) {
        // Two groups at a time, each a0 a1 b0 b1 in, x0 x1 y1 y0 out.
        for (int j = 0; j < 32; j += 2) {
            const v4 v0 = load(src + 4 * j), v1 = load(src + 4 * j + 4);
            const v4 a = __builtin_shufflevector(v0, v1, 0, 1, 4, 5), b = __builtin_shufflevector(v0, v1, 2, 3, 6, 7);
            const v4 c = load(rc + 2 * j), e = load(rs + 2 * j);
            const v4 x = a * c - b * e, y = a * e + b * c;
            store(dst + 4 * j, __builtin_shufflevector(x, y, 0, 1, 5, 4));
            store(dst + 4 * j + 4, __builtin_shufflevector(x, y, 2, 3, 7, 6));
        }
    } else {
        // Four groups at a time, each a b in, x y out.
        for (int j = 0; j < 64; j += 4) {
            const v4 v0 = load(src + 2 * j), v1 = load(src + 2 * j + 4);
            const v4 a = evens(v0, v1), b = odds(v0, v1);
            const v4 c = load(rc + j), e = load(rs + j);
            const v4 x = a * c - b * e, y = a * e + b * c;
            store(dst + 2 * j, __builtin_shufflevector(x, y, 0, 4, 1, 5));
            store(dst + 2 * j + 4, __builtin_shufflevector(x, y, 2, 6, 3, 7));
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
    // there end in work B (the last one writes there rather than back into the spectrum).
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
    rotations<6>(a, ch.work_b, t);
}

void overlap_add(file::channel &ch, float *out)
{
    const float *w = hca_window().data();
    const float *b = ch.work_b;
    float *o = ch.overlap;
    // out[i] = W[i] B[64 + i] + O[i]; out[64 + i] = W[64 + i] B[127 - i] - O[64 + i]; then the
    // new overlap O[i] = W[127 - i] B[63 - i] and O[64 + i] = W[63 - i] B[i]. Each step of four
    // reads only the overlap values it replaces.
    for (int i = 0; i < 64; i += 4) {
        const v4 lo = load(w + i) * load(b + 64 + i) + load(o + i);
        const v4 hi = load(w + 64 + i) * reversed(load(b + 124 - i)) - load(o + 64 + i);
        store(out + i, lo);
        store(out + 64 + i, hi);
        store(o + i, reversed(load(w + 124 - i)) * reversed(load(b + 60 - i)));
        store(o + 64 + i, reversed(load(w + 60 - i)) * load(b + i));
    }
}

void to_pcm16(const file::channel *channels, int count, unsigned frames, int16_t *out)
{
    unsigned i = 0;
#if defined(__SSE2__)
    // Eight frames at a time for one or two channels: each sample times 32767 in double
    // precision (exact), clamped (a NaN goes to the low end, as below), truncated.
    if (count == 1 || count == 2) {
        const __m128d low = _mm_set1_pd(-32767.0), high = _mm_set1_pd(32767.0), scale = _mm_set1_pd(32767.0);
        const auto four = [&](const float *p) {
            const __m128 v = _mm_loadu_ps(p);
            const __m128d a = _mm_mul_pd(_mm_cvtps_pd(v), scale);
            const __m128d b = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), scale);
            const __m128i ia = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(a, low), high));
            const __m128i ib = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(b, low), high));
            return _mm_unpacklo_epi64(ia, ib);
        };
        const auto eight = [&](const float *p) { return _mm_packs_epi32(four(p), four(p + 4)); };
        for (; i + 8 <= frames; i += 8) {
            const __m128i first = eight(channels[0].output + i);
            if (count == 1) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), first);
            } else {
                const __m128i second = eight(channels[1].output + i);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi16(first, second));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i + 8), _mm_unpackhi_epi16(first, second));
            }
        }
    }
#endif
    for (; i < frames; ++i)
        for (int j = 0; j < count; ++j)
            out[size_t(i) * unsigned(count) + unsigned(j)] = to_pcm16(channels[j].output[i]);
}

} // namespace sound::hca
