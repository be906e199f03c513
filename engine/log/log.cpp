/*
 * Sends text pieces to one replaceable log. The stream operators turn their argument into a C
 * string and pass it to the virtual output, the one method a log has to supply. The current log is
 * an atomic pointer that is not owned, so an installed log must outlive its use. Only the pointer
 * is atomic: pieces of messages chained on two threads can mix.
 */
#include "engine/log/log.h"

#include "platform/debug_output.h"

#include <atomic>
#include <new>
#include <cstdarg>
#include <cstdio>

namespace zuk_log {

namespace {

const char *or_null(const char *text) { return text ? text : "NULL"; }

template <typename T>
ostream_base &write_number(ostream_base &s, const char *format, T value)
{
    char buffer[32]; // local to the call: concurrent writers never share it
    // The longest 64-bit value takes 20 characters and a terminator, so nothing is cut; format
    // must match T.
    std::snprintf(buffer, sizeof(buffer), format, value);
    s.output(buffer);
    return s;
}

std::atomic<log_base *> &current()
{
    // Never destroyed and never on the heap: code running during exit may still log, and a
    // log installed later must not leave the default one unreachable.
    alignas(stdout_log) static unsigned char storage[sizeof(stdout_log)];
    // Set up on first use, so static initialisers elsewhere can log before installed is reached.
    static std::atomic<log_base *> log{::new (storage) stdout_log};
    return log;
}

// Makes the standard-output log current before the entry point runs.
[[maybe_unused]] const bool installed = (current(), true);

} // namespace

ostream_base &ostream_base::operator<<(const char *text)
{
    output(text);
    return *this;
}
ostream_base &ostream_base::operator<<(const std::string &text)
{
    output(text.c_str());
    return *this;
}
ostream_base &ostream_base::operator<<(int v) { return write_number(*this, "%d", v); }
ostream_base &ostream_base::operator<<(unsigned v) { return write_number(*this, "%u", v); }
ostream_base &ostream_base::operator<<(long v) { return write_number(*this, "%ld", v); }
ostream_base &ostream_base::operator<<(unsigned long v) { return write_number(*this, "%lu", v); }
ostream_base &ostream_base::operator<<(long long v) { return write_number(*this, "%lld", v); }
ostream_base &ostream_base::operator<<(unsigned long long v) { return write_number(*this, "%llu", v); }

void stdout_log::output(const char *text)
{
    // Passing the text through "%s" keeps percent signs in it from being read as formats.
    std::printf("%s", or_null(text));
    std::fflush(stdout);
}

void windbg_log::output(const char *text) { platform::debugger_output(or_null(text)); }

void composite_log::output(const char *text)
{
    // A composite must not contain itself, or this call would recurse without end.
    for (log_base *log : logs)
        log->output(or_null(text));
}

void composite_log::add_log(log_base *log)
{
    if (log)
        logs.push_back(log);
}

log_base &get_log() { return *current().load(); }

// get_log dereferences the pointer unchecked, so null is never stored.
void set_log(log_base *log) { current().store(log ? log : no_log()); }

log_base *no_log()
{
    static log_base discard;
    return &discard;
}

log_base &log_printf(const char *format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    va_list measure;
    // vsnprintf uses up the list it is given; the copy leaves args intact for the second pass.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        // One byte more for the terminator, dropped again below: "42" measures 2, is written into
        // 3 and ends as 2.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    log_base &log = get_log();
    log.output(text.c_str());
    return log;
}

} // namespace zuk_log
