#pragma once
// ACB sound banks of the served game: an @UTF table whose cells hold the cue names, the
// cues, the synth references and the waveforms, plus one embedded waveform bank (a CPK
// archive of HCA streams). A pack holds every waveform as a sound::file and every cue as
// its name and the waveforms it refers to.

#include "sound/file.h"

#include <cstdint>
#include <string>
#include <vector>

class utf_table;

namespace sound {

class pack {
public:
    struct cue {
        std::string name;                 // empty when no name row names it
        std::vector<uint16_t> waveforms;  // WaveformTable rows, nested references expanded
    };

    // Reads the bank whole through the current provider; false when it cannot be read or
    // holds no waveform bank (the pack is then unchanged).
    bool load(const char *name);
    // Whether some cue has exactly this name.
    bool has(const char *name) const;
    // The file of waveform `variant` of the first cue of that name; a process-wide empty
    // file, emptied on every miss, when there is none.
    file &get(const char *name, int variant);

    std::vector<file> files;
    std::vector<cue> cues;
};

// Reads the cue tables of a bank's top table into `cues`.
void parse_acb_cues(const utf_table &top, std::vector<pack::cue> &cues);

} // namespace sound
