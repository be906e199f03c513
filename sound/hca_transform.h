#pragma once
// The HCA synthesis: 128 spectral lines of one subframe back to 128 samples, through an
// orthonormal DCT-IV (seven butterfly and seven rotation passes) and the lapped window, and
// the samples to 16-bit PCM.

#include "sound/file.h"

#include <cstdint>

namespace sound::hca {

// Transforms `ch.spectrum` (overwritten, as are the work buffers) into 128 samples at `out`
// and keeps the second half of the windowed block in `ch.overlap` for the next subframe:
// transform, then overlap_add.
void imdct(file::channel &ch, float *out);
// The DCT-IV of `ch.spectrum` into `ch.work_b` (the spectrum and work A are overwritten).
void transform(file::channel &ch);
// The windowed `ch.work_b` and the overlap into 128 samples at `out`; the new overlap.
void overlap_add(file::channel &ch, float *out);

// A float sample (full scale 1.0) as signed 16-bit PCM: times 32767, truncated toward zero,
// clamped to -32767 ... 32767.
inline int16_t to_pcm16(float sample)
{
    const double v = double(sample) * 32767.0;
    if (v >= 32767.0)
        return 32767;
    if (v > -32767.0)
        return static_cast<int16_t>(v);
    return -32767; // also what a NaN would become
}

// The first `frames` output samples of `count` channels as 16-bit PCM, interleaved frame by
// frame, each as to_pcm16 makes it.
void to_pcm16(const file::channel *channels, int count, unsigned frames, int16_t *out);

} // namespace sound::hca
