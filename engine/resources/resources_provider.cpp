#include "engine/resources/resources_provider.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"

#include <algorithm>
#include <new>
#include <thread>

namespace zuk_resources {

resource_data *resources_provider::access(const char *)
{
    return nullptr;
}

bool resources_provider::has(const char *)
{
    return false;
}

std::string resources_provider::resolved_name(const char *name)
{
    return name ? name : "";
}

std::string chain_resolved_name(resources_provider *const *sources, size_t count, const char *name)
{
    if (!name)
        return {};
    for (size_t i = 0; i < count; ++i) {
        if (!sources[i]->has(name))
            continue;
        std::string resolved = sources[i]->resolved_name(name);
        if (resolved == name)
            return resolved;
        for (size_t before = 0; before < i; ++before)
            if (sources[before]->has(resolved.c_str()))
                return name;
        return resolved;
    }
    return name;
}

int resources_provider::get_resources_count()
{
    return 0;
}

const char *resources_provider::get_resource_name(int)
{
    return nullptr;
}

void resources_provider::lock()
{
    begin_read();
}

void resources_provider::unlock()
{
    end_read();
}

void resources_provider::begin_read()
{
    std::lock_guard<std::mutex> guard(mutex);
    readers.fetch_add(1);
}

void resources_provider::end_read()
{
    readers.fetch_sub(1);
}

void resources_provider::begin_write()
{
    mutex.lock();
    // Readers already inside finish undisturbed; new ones wait on the mutex.
    while (readers.load() != 0)
        std::this_thread::yield();
}

void resources_provider::end_write()
{
    mutex.unlock();
}

namespace {

// The name's bytes join the loads under way; when that stops the load, the opened resource is
// given back before the load unwinds.
void join_or_release(resource_data *data, const char *name, uint64_t factor)
{
    try {
        zuk_memory::load_budget::join(name, data->get_packed_size(), factor);
    } catch (...) {
        data->release();
        throw;
    }
}

} // namespace

resource_data *access_in_load(resources_provider &provider, const char *name, uint64_t factor)
{
    resource_data *data = provider.access(name);
    if (data && name)
        join_or_release(data, name, factor);
    return data;
}

zuk_memory::tmp_buffer_ref read_resource(const char *name)
{
    resource_data *data = nullptr;
    try {
        data = get_resources_provider().access(name);
    } catch (const zuk_memory::load_limit_reached &) {
        throw; // the load under way stops at its boundary, which says so
    } catch (const std::bad_alloc &) {
        // Some providers decode while opening; a claim too large to hold is a failed read.
        zuk_log::get_log() << "unable to read resource " << (name ? name : "") << ": out of memory\n";
        return {};
    }
    if (data && name)
        join_or_release(data, name, zuk_memory::load_budget::own_factor);
    return read_resource_data(data);
}

zuk_memory::tmp_buffer_ref read_resource_data(resource_data *data)
{
    zuk_memory::tmp_buffer_ref buffer;
    if (!data)
        return buffer;
    size_t size = 0;
    bool ok = false;
    try {
        size = data->get_size();
        if (size != 0)
            buffer.allocate(size);
        ok = data->read_all(buffer.get_data());
    } catch (const zuk_memory::load_limit_reached &) {
        data->release();
        throw;
    } catch (const std::bad_alloc &) {
        // The size comes from the resource, often from outside bytes: too large to hold is
        // a failed read, never the end of the program.
        zuk_log::get_log() << "unable to read resource data of " << static_cast<unsigned long long>(size)
                           << " bytes: out of memory\n";
    }
    data->release();
    // A failed read leaves undefined bytes: never hand them on.
    if (!ok)
        buffer.free();
    return buffer;
}

std::string read_resource_start(resources_provider &provider, const char *name, uint64_t limit)
{
    resource_data *data = provider.access(name);
    if (!data)
        return {};
    std::string bytes;
    bool ok = false;
    try {
        bytes.resize(static_cast<size_t>(std::min<uint64_t>(data->get_size(), limit)));
        ok = bytes.empty() || data->read_chunk(bytes.data(), bytes.size(), 0);
    } catch (const zuk_memory::load_limit_reached &) {
        data->release();
        throw;
    } catch (const std::bad_alloc &) {
        // The size comes from the resource, often from outside bytes.
    }
    data->release();
    if (!ok) {
        zuk_log::get_log() << "unable to read " << (name ? name : "") << "\n";
        bytes = std::string();
    }
    return bytes;
}

std::string fix_name(const char *name)
{
    std::string out;
    if (!name)
        return out;
    for (const char *p = name; *p; ++p) {
        char c = *p == '\\' ? '/' : *p;
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

std::string fix_name(const std::string &name)
{
    return fix_name(name.c_str());
}

bool check_extension(const char *name, const char *extension)
{
    if (!name || !extension)
        return false;
    size_t n = std::char_traits<char>::length(name);
    size_t e = std::char_traits<char>::length(extension);
    if (n < e)
        return false;
    const char *tail = name + (n - e);
    for (size_t i = 0; i < e; ++i) {
        unsigned char a = static_cast<unsigned char>(tail[i]);
        unsigned char b = static_cast<unsigned char>(extension[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace zuk_resources
