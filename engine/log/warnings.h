#pragma once
// Warnings are counted, not printed: a warning stream collects one text and hands it
// to the process-wide registry when it ends. Game thread only.

#include "engine/log/log.h"

#include <string>
#include <vector>

namespace zuk_log {

class warnings_registry {
public:
    struct entry {
        std::string text;
        int count = 0;
    };

    // Counts one occurrence of the text; returns its index (0 for null, recording nothing).
    int add(const char *text);
    const std::vector<entry> &get_entries() const { return entries; }

private:
    std::vector<entry> entries;
};

warnings_registry &get_warnings_registry();

class warning_ostream : public ostream_base {
public:
    warning_ostream();
    ~warning_ostream() override;
    warning_ostream(const warning_ostream &) = delete;
    warning_ostream &operator=(const warning_ostream &) = delete;

    void output(const char *text) override;

private:
    std::string text;
    warnings_registry *registry;
};

} // namespace zuk_log
