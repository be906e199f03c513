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
    // number of parts. False for an archive whose part size is 0, and for a range with a
    // byte that is not in the parts present (logged when it lies in a missing part). An
    // empty read fails, logged, when its position lies in a missing part.
    bool read_file(int index, void *destination, uint64_t size, uint64_t offset);

    bool is_open() const { return !parts.empty(); }
    // Every entry of the index, in its order; those whose range is not in the parts present
    // are kept (later indices stay as they are) but marked.
    const std::vector<entry> &get_entries() const { return entries; }
    // The entry's size as the index stores it, wherever its bytes lie (a damaged entry is
    // not an empty one: reading it whole fails); 0 for an index out of range.
    uint64_t stored_size(int index) const;
    // How many of the entry's bytes the parts present hold; 0 for an index out of range.
    uint64_t present_size(int index) const;

private:
    // Which archive bytes the part files hold: part i holds positions i * part size onwards,
    // as many as its file has (up to the part size).
    struct part_lengths {
        uint64_t part_size = 0;
        std::vector<uint64_t> lengths;
        std::vector<uint64_t> below; // below[i]: bytes the parts before part i hold
        std::vector<size_t> next_short; // the first part from i on that holds less than a whole part

        void measure(const std::vector<std::FILE *> &files, uint64_t part_size);
        // Whether the parts present hold every byte of the range.
        bool holds(uint64_t offset, uint64_t size) const;
        // Bytes of the range that the parts present hold.
        uint64_t held(uint64_t offset, uint64_t size) const;
        // Bytes the parts present hold below archive position `position`.
        uint64_t held_below(uint64_t position) const;
    };

    // Reads `size` bytes at archive offset `position`, part after part.
    bool read_span(uint64_t position, void *destination, uint64_t size);

    std::string path;
    uint64_t part_size = 0;
    std::vector<std::FILE *> parts;
    std::vector<entry> entries;
    part_lengths extent;
    std::mutex read_mutex; // a read is a seek and a read on shared handles
};
