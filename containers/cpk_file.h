#pragma once
// CPK archives ("target/DATA10.PAC", the music): files addressed by numeric id, listed by
// an ITOC directory of @UTF tables. Members can be read directly or wrapped as resources.

#include "engine/resources/resources_provider.h"

#include <cstdint>
#include <vector>

class cpk_file {
public:
    struct entry {
        uint32_t id = 0;
        uint64_t offset = 0; // of the file within the archive
        uint32_t size = 0;
    };

    cpk_file() = default;
    cpk_file(const cpk_file &) = delete;
    cpk_file &operator=(const cpk_file &) = delete;
    ~cpk_file();

    // Opens "target/DATA10.PAC" through the current provider.
    bool open();
    // Releases what is held, then takes ownership of `resource` and lists its files.
    bool open_data(zuk_resources::resource_data *resource);
    // The whole file of an entry.
    bool read_file(int index, void *destination);
    // `size` bytes at `offset` within the entry's file; false past its end, and for bytes
    // that lie past the end of the archive.
    bool read_file_chunk(int index, void *destination, size_t size, size_t offset);
    // Whether the entry's bytes lie inside the archive.
    bool holds(const entry &e) const;

    // Ascending by id (compared as signed 32-bit numbers); files past the end of the
    // archive included, with their sizes as listed.
    std::vector<entry> entries;
    zuk_resources::resource_data *data = nullptr;

    static constexpr const char *default_name = "target/DATA10.PAC";
};

namespace zuk_resources {

template <typename archive>
struct access;

// One entry of an open CPK archive as a resource; the archive must outlive it.
template <>
struct access<cpk_file> {
    class res : public resource_data {
    public:
        res(cpk_file &archive, int index) : archive(archive), index(index) {}

        size_t get_size() override;
        bool read_all(void *destination) override;
        bool read_chunk(void *destination, size_t count, size_t offset) override;
        void release() override { delete this; }

    private:
        ~res() override = default;
        cpk_file &archive;
        int index;
    };

    // A new resource over entry `index` (any index; an invalid one has size 0 and fails
    // reads, one whose file reaches past the end of the archive has size 0 and reads only
    // the bytes that are there).
    static res *open(cpk_file &archive, int index) { return new res(archive, index); }
};

} // namespace zuk_resources
