#include "engine/log/warnings.h"

#include <cstring>

namespace zuk_log {

int warnings_registry::add(const char *text)
{
    if (!text)
        return 0;
    size_t length = std::strlen(text);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text.size() == length && entries[i].text.compare(0, length, text) == 0) {
            ++entries[i].count;
            return static_cast<int>(i);
        }
    }
    entries.push_back({text, 1});
    return static_cast<int>(entries.size() - 1);
}

warnings_registry &get_warnings_registry()
{
    static warnings_registry registry;
    return registry;
}

warning_ostream::warning_ostream() : registry(&get_warnings_registry()) {}

warning_ostream::~warning_ostream()
{
    if (!text.empty())
        registry->add(text.c_str());
}

void warning_ostream::output(const char *piece) { text += piece ? piece : "NULL"; }

} // namespace zuk_log
