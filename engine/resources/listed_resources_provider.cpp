/*
 * Rebuilds the cached names on demand: a change only sets the stale flag, and the next count or
 * lock has list_names fill the list again.
 */
#include "engine/resources/listed_resources_provider.h"

namespace zuk_resources {

int listed_resources_provider::get_resources_count()
{
    if (names_stale)
        rebuild_names();
    return static_cast<int>(names.size());
}

const char *listed_resources_provider::get_resource_name(int index)
{
    if (index < 0 || index >= get_resources_count())
        return nullptr;
    return names[static_cast<size_t>(index)].c_str();
}

void listed_resources_provider::lock()
{
    for (;;) {
        begin_read();
        if (!names_stale)
            return;
        // The reader section must end first, since a writer waits until no readers remain. The
        // loop then checks again, as another change may slip in between.
        end_read();
        writer_section section(*this);
        if (names_stale)
            rebuild_names();
    }
}

void listed_resources_provider::rebuild_names()
{
    names_stale = false;
    names.clear();
    list_names();
}

} // namespace zuk_resources
