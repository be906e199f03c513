#pragma once
// A file named by its full path whose handle lives in the process-wide open-file cache,
// so at most 64 files are open at once; an evicted handle is reopened by name on its
// next use.

#include "engine/memory/lru.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace zuk_resources {

class file_ref {
public:
    file_ref() = default;
    explicit file_ref(std::string path) : name(std::move(path)) {}

    const std::string &get_name() const { return name; }
    // The handle of the file from the cache, opened when not cached; null when the file
    // cannot be opened. Hold `get_mutex()` while the handle is used.
    FILE *access() const;
    // Closes the file through the cache.
    void free() const;

    // The cache of open files: values are handles opened read-only in binary mode.
    class lru : public zuk_memory::lru<FILE *, 64> {
    public:
        ~lru() override { clear(); }

    protected:
        bool on_access(const char *name, FILE **value) override;
        bool on_free(const char *name, FILE **value) override;
    };
    static lru &get_lru();
    // Guards every cache operation and every seek-and-read through a cached handle.
    static std::mutex &get_mutex();

private:
    std::string name;
};

} // namespace zuk_resources
