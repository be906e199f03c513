#pragma once
// A provider that lists its names from a cached list, made again on the next
// enumeration once a change has marked it stale.

#include "engine/resources/resources_provider.h"

#include <string>
#include <vector>

namespace zuk_resources {

class listed_resources_provider : public resources_provider {
public:
    int get_resources_count() override;
    const char *get_resource_name(int index) override;
    // Opens a reader section, rebuilding the name list first when it is stale.
    void lock() override;

protected:
    // Appends every name to `names`, which is empty on entry.
    virtual void list_names() = 0;
    // After a change the list no longer matches (call inside a writer section).
    void mark_names_stale() { names_stale = true; }

    std::vector<std::string> names;

private:
    void rebuild_names();

    bool names_stale = true;
};

} // namespace zuk_resources
