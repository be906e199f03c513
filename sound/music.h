#pragma once
// Music cues of the served game: "target/DATA10.PAC" holds the music cue tables (entry 1)
// and their waveform bank (entry 0). The cue list is read once per process.

#include "sound/file.h"

namespace sound {

// Loads the first waveform of the named music cue into `out`; false when the archive,
// the cue or its waveform is missing or does not decode (`out` is then unchanged).
bool load_music(const char *cue_name, file &out);

// Forgets the music cue list read so far, so the next load_music reads it again. For tests.
void reset_music_cues();

} // namespace sound
