#include "sound/music.h"

#include "containers/cpk_file.h"
#include "containers/utf_table.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"
#include "sound/pack.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// The music archive holds two entries: 0 is a waveform bank (a CPK archive of HCA streams),
// 1 a bank of cue tables without its own waveform bank; its WaveformTable "Id" column maps
// waveform rows to entries of entry 0. Only the first waveform of a cue is ever played.

namespace sound {

namespace {

struct music_cues {
    std::vector<pack::cue> cues;
    std::vector<uint32_t> waveform_ids;
};

music_cues &music_state()
{
    static music_cues state;
    return state;
}

// Reads the cue tables of entry 1 once; an archive without them leaves the list empty, to
// be tried again on the next call.
void read_music_cues(cpk_file &archive, music_cues &state)
{
    if (!state.cues.empty())
        return;
    utf_table top;
    const zuk_memory::tmp_buffer_ref bytes =
        zuk_resources::read_resource_data(zuk_resources::access<cpk_file>::open(archive, 1));
    const bool read = zuk_memory::run_load("music cue bank", bytes.get_size(), [&] {
        top.load(bytes.get_data(), bytes.get_size());
        parse_acb_cues(top, state.cues);
        const std::vector<uint8_t> &waveforms = top.get_value("WaveformTable", 0).data;
        utf_table table;
        table.load(waveforms.data(), waveforms.size());
        state.waveform_ids.clear();
        const utf_table::column &ids = table.get_column("Id");
        for (size_t row = 0; row < ids.size(); ++row)
            state.waveform_ids.push_back(static_cast<uint32_t>(ids.at(row).integer));
    }, utf_table::cell_factor);
    if (!read) {
        state.cues = {};
        state.waveform_ids = {};
    }
}

} // namespace

bool load_music(const char *cue_name, file &out)
{
    if (!cue_name || !*cue_name)
        return false;
    cpk_file archive;
    if (!archive.open() || archive.entries.empty())
        return false;

    music_cues &state = music_state();
    read_music_cues(archive, state);
    const pack::cue *found = nullptr;
    for (const pack::cue &c : state.cues)
        if (c.name == cue_name) {
            found = &c;
            break;
        }
    if (!found || found->waveforms.empty() || found->waveforms[0] >= state.waveform_ids.size())
        return false;
    const uint32_t id = state.waveform_ids[found->waveforms[0]];

    // The waveform bank is read in place through a view of entry 0; the view belongs to
    // `bank` from here on and must go before `archive` does.
    cpk_file bank;
    if (!bank.open_data(zuk_resources::access<cpk_file>::open(archive, 0)) || id >= bank.entries.size())
        return false;
    zuk_memory::tmp_buffer_ref bytes =
        zuk_resources::read_resource_data(zuk_resources::access<cpk_file>::open(bank, static_cast<int>(id)));
    bank.open_data(nullptr);
    file loaded;
    if (!loaded.load(bytes.get_data(), bytes.get_size()))
        return false;
    out = std::move(loaded);
    return true;
}

void reset_music_cues()
{
    music_state() = {};
}

} // namespace sound
