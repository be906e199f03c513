#include "engine/resources/file_ref.h"

#include <filesystem>
#include <system_error>

namespace zuk_resources {

bool file_ref::lru::on_access(const char *name, FILE **value)
{
    // Names are UTF-8 bytes, which the file system takes as they are. Only folders are
    // refused here (fopen opens one on this system, and its reads fail later); every other
    // kind of file goes to fopen as it is.
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec))
        return false;
    *value = std::fopen(name, "rb");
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
