#include "engine/resources/file_ref.h"

#include "platform/files.h"

namespace zuk_resources {

bool file_ref::lru::on_access(const char *name, FILE **value)
{
    // Names are UTF-8 bytes, which the file system takes as they are. A file is opened again
    // here after the cache closed it, so only a regular file is opened: anything else put
    // under the name since (a FIFO would block, a folder or device is no resource) fails.
    *value = platform::open_regular_file(name);
    return *value != nullptr;
}

bool file_ref::lru::on_free(const char *, FILE **value)
{
    if (*value)
        std::fclose(*value);
    *value = nullptr;
    return true;
}

file_ref::lru &file_ref::get_lru()
{
    // Never destroyed: resources released during exit still reach it.
    static lru *cache = new lru;
    return *cache;
}

std::mutex &file_ref::get_mutex()
{
    static std::mutex *mutex = new std::mutex;
    return *mutex;
}

FILE *file_ref::access() const
{
    return get_lru().access(name.c_str());
}

void file_ref::free() const
{
    get_lru().free(name.c_str());
}

} // namespace zuk_resources
