#pragma once
// Installs a log that keeps every piece written while it lives, then restores the previous one.

#include "engine/log/log.h"

#include <mutex>
#include <string>

namespace test_support {

class capture_log : public zuk_log::log_base {
public:
    capture_log();
    ~capture_log() override;

    void output(const char *text) override;
    std::string text() const;
    bool contains(const std::string &piece) const { return text().find(piece) != std::string::npos; }
    void clear();

private:
    zuk_log::log_base *previous;
    mutable std::mutex mutex;
    std::string buffer;
};

} // namespace test_support
