#pragma once
// What every fuzz entry point shares: the input as a resource or as several named files, a
// read of a resource the way the loaders read it, a private scratch folder for readers that
// open paths, the capturing render back end, and a quiet log (set KESTRUNE_FUZZ_LOG=1 to see
// the readers' messages).

#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"
#include "tests/support/capturing_render_api.h"
#include "tests/support/memory_provider.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

// Installs the quiet log once.
void init();

// The input as a byte string.
std::string bytes_of(const uint8_t *data, size_t size);

// A resource over a copy of the fuzzer's input.
zuk_resources::resource_data *make_resource(const uint8_t *data, size_t size);
// The input as a chunk reader gets it from the loaders: read whole through
// read_resource_data into a pooled buffer of exactly its size, so a read past it shows.
zuk_memory::tmp_buffer_ref read_whole(const uint8_t *data, size_t size);

// Names map to byte strings, compared exactly after fix_name.
using test_support::memory_provider;

// The input cut at every occurrence of `separator`: one file per piece, so that one input
// can stand for a folder of files. Seeds join their files with the same separator.
std::vector<std::string> split(const uint8_t *data, size_t size, const std::string &separator);
// The separator the multi-file targets use.
inline const std::string file_separator = "\n#--next-file--#\n";

// Bytes a run may spend on reading resources: enough for everything an input of that size
// can honestly produce (deflate expands at most 1032 times), so entries that all point at
// the same data cannot make one run take quadratic time.
class read_budget {
public:
    explicit read_budget(size_t input_size) : left(uint64_t(16) << 20) { left += uint64_t(input_size) * 1032; }
    // False once spent; charges `bytes` either way.
    bool take(uint64_t bytes);
    bool spent() const { return left == 0; }

private:
    uint64_t left;
};

// Reads a resource the way the loaders do, each step on a fresh opening from `open` (which
// may return null): whole through read_resource_data, then in 4096-byte pieces from the
// start, a piece again from the start (a backward seek) and pieces past the end. Traps when
// the pieces disagree with the whole read, a size changes between openings, or a read past
// the end succeeds. Charges the budget; skips the pieces once it is spent.
void read_resource(const std::function<zuk_resources::resource_data *()> &open, read_budget &budget);

// One run's load, as a loader of the input would open it: while the object lives every
// allocation of the run counts toward a load of the input's size (`loads` loads side by side).
// Readers called directly draw on it as they would under their loader. A target reads inside
// its boundary, as the program does: `run` unwinds the body when an allocation passes the
// limit or the time ceiling and the run goes on; when the object goes the run stops if the
// meter saw the load pass its limit anyway.
//
//     fuzz::load_check check(size);
//     check.run([&] { ...read the input... });
class load_check {
public:
    explicit load_check(size_t input_size, uint64_t factor = zuk_memory::load_budget::default_factor,
                        uint64_t loads = 1);
    ~load_check();
    load_check(const load_check &) = delete;
    load_check &operator=(const load_check &) = delete;

    // The body's result, or false when the load stopped it.
    template <class F> bool run(F &&body) { return load.run(std::forward<F>(body)); }

private:
    zuk_memory::load_budget load;
};

// Touches every byte, so a sanitizer sees a bad copy.
void touch(const void *data, size_t size);

// A folder of this process's own, removed at exit.
const std::string &scratch_folder();
// Writes `bytes` to `path`; aborts when it cannot (the run would test nothing).
void write_file(const std::string &path, const std::string &bytes);

// The capturing back end, made the current render API on first use (there is no way back
// to none). Targets clear its recorded calls after every run.
test_support::capturing_render_api &render_api();

// Makes a provider current for the life of the object, then none again.
class current_provider {
public:
    explicit current_provider(zuk_resources::resources_provider &provider)
    {
        zuk_resources::set_resources_provider(&provider);
    }
    ~current_provider() { zuk_resources::set_resources_provider(nullptr); }
    current_provider(const current_provider &) = delete;
    current_provider &operator=(const current_provider &) = delete;
};

// The program's own shaders of a location's land, trees and map parts, as the provider
// serves them to the terrain loaders; the first call reads them, later ones only add them.
void add_location_shaders(memory_provider &files);

// Stops the run: a reader broke a promise no sanitizer can see.
[[noreturn]] void fail(const char *what);

// A file of the program's own data folder, such as "shaders/ui.nsh"; stops the run when it
// cannot be read, since the target would then test nothing.
std::string program_data(const char *name);

} // namespace fuzz
