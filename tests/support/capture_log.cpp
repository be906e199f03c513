#include "tests/support/capture_log.h"

#include "engine/memory/load_budget.h"

namespace test_support {

capture_log::capture_log() : previous(&zuk_log::get_log()) { zuk_log::set_log(this); }

capture_log::~capture_log() { zuk_log::set_log(previous); }

void capture_log::output(const char *text)
{
    // The test's memory, not the load's that writes the line: a load past its limit while its
    // line is kept would otherwise say so from inside this very call.
    const zuk_memory::unmetered record;
    std::lock_guard<std::mutex> lock(mutex);
    buffer += text ? text : "NULL";
}

std::string capture_log::text() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return buffer;
}

void capture_log::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    buffer.clear();
}

} // namespace test_support
