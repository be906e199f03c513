#pragma once
// Warnings are counted, not printed: a warning stream collects one text and hands it
// to the process-wide registry when it ends. Game thread only.
//
// A warning quotes names from outside bytes, which may be of any length: a piece longer than
// `warning_ostream::max_piece` bytes is quoted by its start and its end around "...", so
// that a warning costs the same whatever the length of the name it names.
//
// The registry outlives every load, so it belongs to the program: its copies count toward no
// load, and it holds at most `max_entries` texts of `max_bytes` in all. A new text past that
// is dropped, with one log line the first time.

#include "engine/log/log.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace zuk_log {

class warnings_registry {
public:
    struct entry {
        std::string text;
        int count = 0;
    };

    static constexpr size_t max_entries = 4096;
    static constexpr size_t max_bytes = size_t(1) << 20;

    // Counts one occurrence of the text; returns its index (0 for null, recording nothing;
    // -1 for a new text the registry has no room for).
    int add(const char *text);
    const std::vector<entry> &get_entries() const { return entries; }

private:
    friend class warning_ostream;
    int refuse(); // -1, with the line said once

    std::vector<entry> entries;
    std::unordered_multimap<size_t, size_t> by_hash; // a text's hash to its entries
    size_t bytes = 0;
    bool said_full = false;
};

warnings_registry &get_warnings_registry();

class warning_ostream : public ostream_base {
public:
    warning_ostream();
    // Hands the text to the registry; whatever that costs, nothing is thrown from here.
    ~warning_ostream() override;
    warning_ostream(const warning_ostream &) = delete;
    warning_ostream &operator=(const warning_ostream &) = delete;

    void output(const char *text) override;

    static constexpr size_t max_piece = 256;

private:
    std::string text;
    warnings_registry *registry;
    bool too_long = false; // the text passed what the registry can hold: it is dropped
};

} // namespace zuk_log
