#pragma once
// The served game's QDF archive: one index of named entries over data split across
// numbered part files of a fixed size ("datafile.qdf", "datafile.qdf1", ...).

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class qdf_file {
public:
    struct entry {
        std::string name;
        uint64_t offset = 0; // over the concatenated parts
        uint64_t size = 0;
        bool present = true; // every byte lies in the parts present
    };

    qdf_file() = default;
    ~qdf_file() { close(); }
    qdf_file(const qdf_file &) = delete;
    qdf_file &operator=(const qdf_file &) = delete;

    // Opens the archive, every numbered part that follows it, and reads the index.
    bool open(const char *path);
    void close();
    // Reads `size` bytes at `offset` within entry `index`; the range may cross any
    // number of parts. Always false for an archive whose part size is 0 and for an entry
    // that is not present.
    bool read_file(int index, void *destination, uint64_t size, uint64_t offset);

    bool is_open() const { return !parts.empty(); }
    // Every entry of the index, in its order; those whose range is not in the parts present
    // are kept (later indices stay as they are) but marked.
    const std::vector<entry> &get_entries() const { return entries; }
    // The entry's size when it is present; 0 otherwise and for an index out of range.
    uint64_t readable_size(int index) const;

private:
    // Reads `size` bytes at archive offset `position`, part after part.
    bool read_span(uint64_t position, void *destination, uint64_t size);

    std::string path;
    uint64_t part_size = 0;
    std::vector<std::FILE *> parts;
    std::vector<entry> entries;
    std::mutex read_mutex; // a read is a seek and a read on shared handles
};
