#pragma once
// The program's one report channel: text pieces written to the current log, each
// message ending with "\n". No levels, no time stamps.

#include <string>
#include <vector>

namespace zuk_log {

class ostream_base {
public:
    virtual void output(const char *text) = 0;
    virtual ~ostream_base() = default;

    ostream_base &operator<<(const char *text);
    ostream_base &operator<<(const std::string &text);
    ostream_base &operator<<(int value);
    ostream_base &operator<<(unsigned value);
    ostream_base &operator<<(long value);
    ostream_base &operator<<(unsigned long value);
    ostream_base &operator<<(long long value);
    ostream_base &operator<<(unsigned long long value);
    // Floating-point values are never logged.
    ostream_base &operator<<(float) = delete;
    ostream_base &operator<<(double) = delete;
};

// A log output; the base discards everything.
class log_base : public ostream_base {
public:
    void output(const char *) override {}
};

class stdout_log : public log_base {
public:
    void output(const char *text) override;
};

// The debugger's output channel.
class windbg_log : public log_base {
public:
    void output(const char *text) override;
};

// Forwards every piece to each of its logs in order; does not own them.
class composite_log : public log_base {
public:
    void output(const char *text) override;
    void add_log(log_base *log);

private:
    std::vector<log_base *> logs;
};

// The current log; never null.
log_base &get_log();
// Installs a log (the caller keeps it); null installs the discarding log.
void set_log(log_base *log);
// The process-wide log that discards everything.
log_base *no_log();

// Formats printf-style and writes the text to the current log in one piece.
log_base &log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace zuk_log
