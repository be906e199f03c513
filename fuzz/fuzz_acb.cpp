// ACB sound banks and the music archive: the input's first file is loaded as a bank through
// the provider, then every cue is asked for by name and a few variants, and every file found
// is cached as the game caches the sounds it plays once (whole, at its own channel count, and
// mono for a placed sound), the decoded buffers held until the bank goes. Its second file (or
// the first again) is served as "target/DATA10.PAC" and every music cue is loaded from it.
// The run holds, at its peak, no more than its load budget allows for the input, the decoded
// sounds included.

#include "containers/cpk_file.h"
#include "containers/utf_table.h"
#include "fuzz/fuzz_support.h"
#include "sound/music.h"
#include "sound/pack.h"

#include <map>
#include <string>
#include <vector>

namespace {

// The output's buffers: decoded sound held until released, as the device holds it.
class buffers {
public:
    sound::file::create_function create()
    {
        return [this](const void *pcm, unsigned bytes) {
            held[++last].assign(static_cast<const char *>(pcm), bytes);
            return last;
        };
    }
    sound::file::release_function release()
    {
        return [this](uint32_t name) {
            if (held.erase(name) != 1)
                fuzz::fail("a cached buffer released twice or never made");
        };
    }
    bool empty() const { return held.empty(); }

private:
    std::map<uint32_t, std::string> held;
    uint32_t last = 0;
};

// What play_2d and play_3d do to a sound that does not loop: cache it whole at its own
// channel count, and a mono copy for a placed sound, which the file keeps.
void cache_as_played(sound::file &f, buffers &output)
{
    if (f.cache(output.create(), output.release()) && !f.get_cached())
        fuzz::fail("a cached file has no cached record");
    sound::file mono(f);
    mono.set_output_channels(1);
    if (mono.cache(output.create(), output.release()))
        f.keep_cache_of(mono);
    if (f.get_freq() < 0)
        fuzz::fail("a cached file reports an impossible rate");
}

// The cue names of the music archive, read the way the music lookup reads them.
std::vector<std::string> music_cue_names()
{
    cpk_file archive;
    if (!archive.open())
        return {};
    const zuk_memory::tmp_buffer_ref bytes =
        zuk_resources::read_resource_data(zuk_resources::access<cpk_file>::open(archive, 1));
    utf_table top;
    top.load(bytes.get_data(), bytes.get_size());
    std::vector<sound::pack::cue> cues;
    sound::parse_acb_cues(top, cues);
    std::vector<std::string> names;
    for (const sound::pack::cue &c : cues)
        names.push_back(c.name.str());
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // A bank and the music; the bank's sounds are cached, which is the largest honest
    // expansion of its bytes.
    static_assert(sound::file::cache_factor >= utf_table::cell_factor);
    fuzz::load_check budget_check(size, sound::file::cache_factor, 2);
    budget_check.run([&] {
        const std::vector<std::string> files = fuzz::split(data, size, fuzz::file_separator);
        fuzz::memory_provider provider;
        provider.add("sound/x.acb", files.empty() ? std::string() : files[0]);
        provider.add(cpk_file::default_name, files.size() > 1 ? files[1] : files.empty() ? std::string() : files[0]);
        fuzz::current_provider current(provider);

        buffers output; // outlives the bank, whose files release into it
        sound::pack pack;
        if (pack.load("sound/x.acb")) {
            for (const sound::pack::cue &c : pack.cues) {
                if (!pack.has(c.name.str().c_str()))
                    fuzz::fail("a cue's own name is not found");
                if (c.waveforms.size() > sound::max_cue_waveforms)
                    fuzz::fail("a cue holds more waveforms than the cap");
                for (int variant = -1; variant <= static_cast<int>(c.waveforms.size()); ++variant) {
                    sound::file &f = pack.get(c.name.str().c_str(), variant);
                    if (f.get_freq() < 0 || f.get_buf_size() > sound::file::max_channels * 2048u)
                        fuzz::fail("a bank's file reports impossible figures");
                    if (!f.empty())
                        cache_as_played(f, output);
                }
            }
        }

        sound::reset_music_cues();
        std::vector<std::string> names = music_cue_names();
        names.push_back("");
        for (const std::string &name : names) {
            sound::file out;
            if (sound::load_music(name.c_str(), out) == out.empty())
                fuzz::fail("load_music's answer and its file disagree");
        }
    });
    sound::reset_music_cues();
    return 0;
}
