#pragma once
// ACB sound banks of the served game: an @UTF table whose cells hold the cue names, the
// cues, the synth references and the waveforms, plus one embedded waveform bank (a CPK
// archive of HCA streams). A pack holds every waveform as a sound::file and every cue as
// its name and the waveforms it refers to.

#include "containers/utf_table.h"
#include "sound/file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sound {

// A cue's name, one text shared by every cue that one cell of the bank's name column
// names: a constant column names any number of cues with the same few bytes.
class cue_name {
public:
    cue_name() = default;
    explicit cue_name(std::shared_ptr<const std::string> text_) : text(std::move(text_)) {}

    // Empty when no name row names the cue.
    const std::string &str() const;
    bool operator==(std::string_view other) const { return str() == other; }

private:
    std::shared_ptr<const std::string> text;
};

class pack {
public:
    struct cue {
        cue_name name;
        std::vector<uint16_t> waveforms; // WaveformTable rows, nested references expanded
    };

    // Reads the bank whole through the current provider; false when it cannot be read or
    // holds no waveform bank (the pack is then unchanged).
    bool load(const char *name);
    // Whether some cue has exactly this name.
    bool has(const char *name) const;
    // The file of waveform `variant` of the first cue of that name; a process-wide empty
    // file, emptied on every miss, when there is none.
    file &get(const char *name, int variant);

    // One per WaveformTable row; a waveform that does not load keeps its row as an empty
    // file, so the cues' row numbers stay valid.
    std::vector<file> files;
    std::vector<cue> cues;
};

// Reads the cue tables of a bank's top table into `cues` (replacing what it held).
void parse_acb_cues(const utf_table &top, std::vector<pack::cue> &cues);

// Appends the waveform rows that synth row `row` of the ReferenceItems column refers to,
// nested synth rows expanded in place; returns how many references it read. A row out of
// range adds nothing.
size_t collect_waveforms(uint32_t row, const utf_table::column &items, std::vector<uint16_t> &waveforms);

// Bounds on the walk through synth references, which bank data can nest, loop or fan out.
inline constexpr int max_synth_depth = 16;             // synth rows on one path, the cue's own included
inline constexpr size_t max_cue_waveforms = 256;       // waveforms collected for one cue
inline constexpr size_t max_cue_references = 4096;     // references read for one cue, any type
inline constexpr size_t max_bank_references = 1 << 22; // references read for all cues of a bank

} // namespace sound
