/*
 * Helpers that fuzz targets call to turn raw input into resources, named pieces and scratch files,
 * and to read a resource back while checking that repeated reads agree. The checks here end in
 * fail(), which aborts the process, so none of them returns an error to its caller. The log, the
 * shader texts, the scratch folder and the render back end are set up on first use and kept in
 * statics for later runs in the same process.
 */
#include "fuzz/fuzz_support.h"

#include "tests/support/temp_dir.h"

#include "engine/log/log.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/render/render_api.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <unistd.h>

namespace fuzz {

void init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const char *wanted = std::getenv("KESTRUNE_FUZZ_LOG");
    static zuk_log::stdout_log out;
    zuk_log::set_log(wanted && *wanted == '1' ? &out : zuk_log::no_log());
}

std::string bytes_of(const uint8_t *data, size_t size)
{
    return std::string(reinterpret_cast<const char *>(data), size);
}

zuk_resources::resource_data *make_resource(const uint8_t *data, size_t size)
{
    return test_support::make_memory_resource(bytes_of(data, size));
}

zuk_memory::tmp_buffer_ref read_whole(const uint8_t *data, size_t size)
{
    return zuk_resources::read_resource_data(make_resource(data, size));
}

// N separators give N + 1 pieces, empty ones included: "a", separator, separator, "b" gives "a",
// "", "b", and empty input gives one empty piece. The separator must not be empty, or start would
// never advance.
std::vector<std::string> split(const uint8_t *data, size_t size, const std::string &separator)
{
    const std::string text = bytes_of(data, size);
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos)
            break;
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

void add_location_shaders(memory_provider &files)
{
    static const std::string shaders[][2] = {
        {"shaders/land.nsh", program_data("shaders/land.nsh")},
        {"shaders/trees.nsh", program_data("shaders/trees.nsh")},
        {"shaders/map_parts.nsh", program_data("shaders/map_parts.nsh")},
    };
    for (const auto &shader : shaders)
        files.add(shader[0], shader[1]);
}

load_check::load_check(size_t input_size, uint64_t factor, uint64_t loads)
    : load("fuzz input", uint64_t(input_size) * loads, factor)
{
}

// The check runs in the destructor body, while the load member is still alive to be asked for its
// peak.
load_check::~load_check()
{
    if (load.get_peak() > load.get_limit())
        fail("a load held more than its limit allows for the bytes it was given");
}

bool read_budget::take(uint64_t bytes)
{
    // Judged before charging, so the last request may overdraw: with 100 left, take(4096) returns
    // true and leaves 0, and the next call returns false. The min keeps the unsigned count from
    // wrapping.
    const bool ok = left > 0;
    left -= std::min(left, bytes);
    return ok;
}

// Outside any function, so the compiler cannot drop the sums written to it.
volatile uint8_t touch_sink = 0;

void touch(const void *data, size_t size)
{
    const auto *bytes = static_cast<const volatile uint8_t *>(data);
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    touch_sink = sum;
}

void fail(const char *what)
{
    // abort() runs neither destructors nor atexit handlers, so a scratch folder stays on disk
    // after a failure.
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

std::string program_data(const char *name)
{
    std::string text = test_support::read_program_data(name);
    if (text.empty())
        fail((std::string("cannot read the program's ") + name).c_str());
    return text;
}

void read_resource(const std::function<zuk_resources::resource_data *()> &open, read_budget &budget)
{
    if (budget.spent())
        return;
    // As the loaders read: whole, into a buffer of the size the resource gives.
    zuk_resources::resource_data *first = open();
    if (!first)
        return;
    const size_t size = first->get_size();
    budget.take(size);
    const zuk_memory::tmp_buffer_ref whole = zuk_resources::read_resource_data(first);
    touch(whole.get_data(), whole.get_size());
    // When the whole read comes back short, agrees() accepts everything: the pieces are still
    // read, but not compared.
    const bool have_whole = size != 0 && whole.get_size() == size;
    if (size == 0 || budget.spent())
        return;

    zuk_resources::resource_data *r = open();
    if (!r)
        return;
    if (r->get_size() != size)
        fail("a resource's size changed between two openings");
    const auto *expected = static_cast<const uint8_t *>(whole.get_data());
    std::vector<uint8_t> piece(4096);
    auto agrees = [&](size_t count, size_t offset) {
        return !have_whole || std::memcmp(piece.data(), expected + offset, count) == 0;
    };
    // A size of 5000 is read as 4096 bytes and then 904. A refused piece or a spent budget ends
    // the loop without failing the run.
    for (size_t offset = 0; offset < size && budget.take(std::min<size_t>(piece.size(), size - offset));) {
        const size_t count = std::min(piece.size(), size - offset);
        if (!r->read_chunk(piece.data(), count, offset))
            break;
        touch(piece.data(), count);
        if (!agrees(count, offset))
            fail("a piece differs from the same bytes of the whole read");
        offset += count;
    }
    // Back to the start, then the last byte.
    const size_t head = std::min<size_t>(size, 16);
    if (r->read_chunk(piece.data(), head, 0) && !agrees(head, 0))
        fail("a piece read again after a backward seek differs from the whole read");
    if (r->read_chunk(piece.data(), 1, size - 1) && !agrees(1, size - 1))
        fail("the last byte differs from the whole read");
    // One read starts at the end and one straddles it: for size 10, one byte at 10 and two bytes
    // at 9.
    if (r->read_chunk(piece.data(), 1, size) || r->read_chunk(piece.data(), 2, size - 1))
        fail("a read past the end succeeded");
    r->release();
}

namespace {

std::string scratch;

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    std::remove(path);
    return 0;
}

void remove_scratch()
{
    // Depth-first order empties a folder before removing it, and FTW_PHYS removes a symbolic link
    // itself without following it.
    nftw(scratch.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

const std::string &scratch_folder()
{
    if (scratch.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrune_fuzz_XXXXXX";
        if (!mkdtemp(folder.data()))
            fail("cannot make a scratch folder");
        scratch = folder;
        // Registered after scratch was constructed, so the handler runs before that string is
        // destroyed.
        std::atexit(remove_scratch);
    }
    return scratch;
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("cannot write a scratch file");
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it can also report
    // an error in flushing buffered bytes.
    if (std::fclose(f) != 0 || !ok)
        fail("cannot write a scratch file");
}

test_support::capturing_render_api &render_api()
{
    // Never deleted, so the pointer handed to set_render_api stays valid until the process ends.
    static test_support::capturing_render_api *api = [] {
        auto *made = new test_support::capturing_render_api;
        if (!zuk_render::set_render_api(made))
            fail("the capturing back end was refused");
        return made;
    }();
    return *api;
}

} // namespace fuzz
