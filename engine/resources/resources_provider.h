#pragma once
// Named resources: a provider maps relative names ("/" separators) to opened resources.
// Folders, zip archives, chains of providers and the game's archives all sit behind
// this one interface; loaders open names through the current provider.

#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

namespace zuk_resources {

// One opened resource, owned by whoever received it from `access`; end it with `release`.
class resource_data {
public:
    // Size in bytes.
    virtual size_t get_size() = 0;
    // Bytes it takes where it is stored (a deflated entry's packed size): what a load that
    // reads it is handed.
    virtual uint64_t get_packed_size() { return get_size(); }
    // Copies the whole resource to `destination` (get_size() bytes).
    virtual bool read_all(void *destination) = 0;
    // Copies `count` bytes starting at `offset`.
    virtual bool read_chunk(void *destination, size_t count, size_t offset) = 0;
    // Closes the resource and deletes the object.
    virtual void release() = 0;

protected:
    virtual ~resource_data() = default;
};

// A source of named resources. Contents are guarded by reader and writer sections:
// lookups run as readers; changes run as writers, which hold the mutex and wait until
// no reader is left. A thread must not start a writer section while it holds a reader
// section of the same provider.
class resources_provider {
public:
    resources_provider() = default;
    resources_provider(const resources_provider &) = delete;
    resources_provider &operator=(const resources_provider &) = delete;
    virtual ~resources_provider() = default;

    // Opens a name; null when it cannot be opened.
    virtual resource_data *access(const char *name);
    virtual bool has(const char *name);
    // The name this provider looks `name` up under, for a store keyed by it: two names with
    // the same resolved name reach the same resource here. By default the name as given.
    virtual std::string resolved_name(const char *name);
    // Number of names the provider can list (call between lock and unlock).
    virtual int get_resources_count();
    // Name by index; null when the index is out of range.
    virtual const char *get_resource_name(int index);
    // Enumeration by a caller: lock, then count and names, then unlock.
    virtual void lock();
    virtual void unlock();

    // Scoped sections for the providers' own operations.
    class reader_section {
    public:
        explicit reader_section(resources_provider &p) : provider(p) { provider.begin_read(); }
        ~reader_section() { provider.end_read(); }
        reader_section(const reader_section &) = delete;
        reader_section &operator=(const reader_section &) = delete;

    private:
        resources_provider &provider;
    };
    class writer_section {
    public:
        explicit writer_section(resources_provider &p) : provider(p) { provider.begin_write(); }
        ~writer_section() { provider.end_write(); }
        writer_section(const writer_section &) = delete;
        writer_section &operator=(const writer_section &) = delete;

    private:
        resources_provider &provider;
    };

protected:
    void begin_read();
    void end_read();
    void begin_write();
    void end_write();

    std::mutex mutex;
    std::atomic<int> readers{0};
};

// The current provider; when none is set the default folder provider (working
// directory) becomes current first.
resources_provider &get_resources_provider();
// Makes `provider` current (the caller keeps it alive while it is current).
void set_resources_provider(resources_provider *provider);

// Opens `name` in `provider` as an input of the load under way: its packed size joins the
// loads open on this thread, at `factor` times (by default each load's own), once per name.
// Null when it cannot be opened.
resource_data *access_in_load(resources_provider &provider, const char *name,
                              uint64_t factor = zuk_memory::load_budget::own_factor);

// Opens `name` through the current provider and reads it whole; empty when it cannot be
// opened, is empty, or fails to read. Its packed size joins the load under way, once per
// name. Running out of memory is a failed read with a log line; past the limit of the load
// under way, the load stops at its boundary.
zuk_memory::tmp_buffer_ref read_resource(const char *name);
// Reads an opened resource whole and releases it (in every case); null gives empty.
zuk_memory::tmp_buffer_ref read_resource_data(resource_data *data);

// Up to `limit` bytes from the start of `name` in `provider` (by default all of it); empty when
// it is absent, and empty with a log line naming it when it cannot be read or held.
std::string read_resource_start(resources_provider &provider, const char *name,
                                uint64_t limit = std::numeric_limits<uint64_t>::max());

// "\" becomes "/" and runs of "/" collapse to one; null gives "". Nothing else changes.
std::string fix_name(const char *name);
std::string fix_name(const std::string &name);

// For a provider that serves a name from the first source (of `count`) that has it: the name
// that source resolves it to, when the provider would serve that resolved name from the same
// source too; otherwise the name as given, so that two spellings are joined only where both
// reach one file.
std::string chain_resolved_name(resources_provider *const *sources, size_t count, const char *name);

// True when `name` ends with `extension` (given with its dot, as ".tga"), ignoring ASCII case.
bool check_extension(const char *name, const char *extension);

} // namespace zuk_resources
