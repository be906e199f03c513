#include "sound/pack.h"

#include "containers/cpk_file.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"

#include <cstring>
#include <unordered_map>
#include <utility>

// Bank layout (@UTF tables, big-endian; row 0 of the top table):
//   "AwbFile"        data: the waveform bank, a CPK archive of HCA streams
//   "WaveformTable"  data: table, "Id" per row: position of the waveform's entry in the bank
//   "CueNameTable"   data: table, "CueName" and "CueIndex": row k names cue record CueIndex(k)
//   "CueTable"       data: table, one row per cue: "CueId", "ReferenceIndex" (a synth row)
//   "SynthTable"     data: table, "ReferenceItems" per row: 4-byte references, each a u16 type
//                    (1 waveform row, 2 synth row, others ignored) and a u16 index
// Trusted: nothing. Cue and synth indices are checked against their tables, synth
// references are walked within depth, cycle and count bounds, waveform entries are read
// only when they lie inside the waveform bank.

namespace sound {

namespace {

// A byte range of the loaded bank as a resource, so the CPK reader can open the embedded
// waveform bank in place. The range belongs to the bank's table: release does nothing.
class data_adaptor : public zuk_resources::resource_data {
public:
    explicit data_adaptor(const std::vector<uint8_t> &bytes) : bytes(bytes) {}
    ~data_adaptor() override = default;

    size_t get_size() override { return bytes.size(); }
    bool read_all(void *) override { return false; }
    bool read_chunk(void *destination, size_t count, size_t offset) override
    {
        if (!destination || offset > bytes.size() || count > bytes.size() - offset)
            return false;
        if (count)
            std::memcpy(destination, bytes.data() + offset, count);
        return true;
    }
    void release() override {}

private:
    const std::vector<uint8_t> &bytes;
};

bool is_integer(const utf_table::value &v) { return v.kind == 'u'; }

// One walk through the synth references of a cue.
struct synth_walk {
    const utf_table::column &items;
    std::vector<uint16_t> &waveforms;
    uint32_t path[max_synth_depth] = {};
    int depth = 0;
    size_t references = 0;
    bool cut = false; // a bound refused something

    void collect(uint32_t row)
    {
        if (row >= items.size())
            return;
        if (depth == max_synth_depth) {
            cut = true;
            return;
        }
        for (int i = 0; i < depth; ++i)
            if (path[i] == row) {
                cut = true; // a cycle: the row is already being expanded
                return;
            }
        path[depth++] = row;
        const std::vector<uint8_t> &bytes = items.at(row).data;
        zuk_memory::memory_reader reader(bytes.data(), bytes.size(), zuk_memory::byte_order::big);
        while (reader.get_remained() >= 4) {
            if (references == max_cue_references || waveforms.size() == max_cue_waveforms) {
                cut = true;
                break;
            }
            ++references;
            const uint16_t type = reader.read_uint16();
            const uint16_t index = reader.read_uint16();
            if (type == 1)
                waveforms.push_back(index);
            else if (type == 2)
                collect(index);
        }
        --depth;
    }
};

utf_table nested_table(const utf_table &top, const char *column)
{
    const std::vector<uint8_t> &bytes = top.get_value(column, 0).data;
    utf_table table;
    table.load(bytes.data(), bytes.size());
    return table;
}

} // namespace

size_t collect_waveforms(uint32_t row, const utf_table::column &items, std::vector<uint16_t> &waveforms)
{
    synth_walk walk{items, waveforms};
    walk.collect(row);
    return walk.references;
}

void parse_acb_cues(const utf_table &top, std::vector<pack::cue> &cues)
{
    const utf_table names = nested_table(top, "CueNameTable");
    const utf_table cue_table = nested_table(top, "CueTable");
    const utf_table synths = nested_table(top, "SynthTable");
    const utf_table::column &cue_names = names.get_column("CueName");
    const utf_table::column &cue_indices = names.get_column("CueIndex");
    const utf_table::column &cue_ids = cue_table.get_column("CueId");
    const utf_table::column &references = cue_table.get_column("ReferenceIndex");
    const utf_table::column &items = synths.get_column("ReferenceItems");

    // A constant column claims rows for no bytes: the load counts every cue kept.
    const size_t count = cue_ids.size();
    cues.clear();
    cues.resize(count);
    size_t bank_references = 0;
    size_t cut = 0, misnamed = 0;
    for (size_t k = 0; k < count; ++k) {
        // A name row renames the cue it points at; a missing row or an index past the cue
        // list renames nothing.
        if (k < cue_names.size() && k < cue_indices.size() && cue_names.at(k).kind == 's' &&
            is_integer(cue_indices.at(k))) {
            const uint64_t target = cue_indices.at(k).integer;
            if (target < count)
                cues[target].name = cue_names.at(k).text;
            else
                ++misnamed;
        }
        if (k >= references.size() || !is_integer(references.at(k)))
            continue;
        if (bank_references >= max_bank_references) {
            ++cut;
            continue;
        }
        synth_walk walk{items, cues[k].waveforms};
        walk.collect(static_cast<uint32_t>(references.at(k).integer));
        bank_references += walk.references;
        if (walk.cut)
            ++cut;
    }
    if (misnamed)
        zuk_log::get_log() << "sound bank: " << static_cast<unsigned long>(misnamed)
                           << " cue names point past the cue list; ignored\n";
    if (cut)
        zuk_log::get_log() << "sound bank: the synth references of " << static_cast<unsigned long>(cut)
                           << " cues nest too deep, loop or are too many; cut short\n";
}

bool pack::load(const char *name)
{
    // The bank's bytes join its load as they are read.
    return zuk_memory::run_load(name ? name : "", 0, [&]() -> bool {
        utf_table top;
        const zuk_memory::tmp_buffer_ref bytes = zuk_resources::read_resource(name);
        top.load(bytes.get_data(), bytes.get_size());

        const std::vector<uint8_t> &awb_bytes = top.get_value("AwbFile", 0).data;
        data_adaptor awb_data(awb_bytes);
        cpk_file awb;
        if (!awb.open_data(&awb_data)) {
            zuk_log::get_log() << "sound bank " << (name ? name : "") << " has no waveform bank\n";
            return false;
        }

        const utf_table waveforms = nested_table(top, "WaveformTable");
        const utf_table::column &ids = waveforms.get_column("Id");
        // A constant column claims rows for no bytes: the load counts every file slot kept.
        const size_t rows = ids.size();
        std::vector<file> loaded(rows);
        size_t failed = 0;
        // A small table can name one large entry many times: rows that share an entry share
        // its stream, read once.
        std::unordered_map<uint64_t, size_t> row_of_entry;
        for (size_t row = 0; row < rows; ++row) {
            const uint64_t id = ids.at(row).integer;
            const bool present = is_integer(ids.at(row)) && id < awb.entries.size() && awb.holds(awb.entries[id]);
            if (!present) {
                ++failed;
                continue;
            }
            const auto [seen, first] = row_of_entry.emplace(id, row);
            if (!first) {
                if (loaded[seen->second].empty())
                    ++failed;
                else
                    loaded[row] = loaded[seen->second];
                continue;
            }
            const uint32_t size = awb.entries[id].size;
            zuk_memory::tmp_buffer_ref buffer(size);
            if (!awb.read_file(static_cast<int>(id), buffer.get_data()) ||
                !loaded[row].load(buffer.get_data(), size, name ? name : ""))
                ++failed;
        }
        if (failed)
            zuk_log::get_log() << "sound bank " << (name ? name : "") << ": " << static_cast<unsigned long>(failed)
                               << " waveforms do not load and stay silent\n";
        awb.open_data(nullptr); // the adaptor's release does nothing; the entries go

        std::vector<cue> read_cues;
        parse_acb_cues(top, read_cues);
        files = std::move(loaded);
        cues = std::move(read_cues);
        return true;
    }, utf_table::cell_factor);
}

bool pack::has(const char *name) const
{
    if (!name)
        return false;
    for (const cue &c : cues)
        if (c.name == name)
            return true;
    return false;
}

file &pack::get(const char *name, int variant)
{
    if (name)
        for (const cue &c : cues) {
            if (c.name != name)
                continue;
            if (variant >= 0 && static_cast<size_t>(variant) < c.waveforms.size() &&
                c.waveforms[variant] < files.size())
                return files[c.waveforms[variant]];
            break;
        }
    static file empty;
    empty.clear();
    return empty;
}

} // namespace sound
