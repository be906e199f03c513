#pragma once
// The QDF archive as a resource provider: entries opened by their index names.

#include "containers/qdf_file.h"
#include "engine/resources/resources_provider.h"

#include <map>
#include <string>

class qdf_resources_provider : public zuk_resources::resources_provider {
public:
    // Opens the archive and its parts and builds the name map (a later duplicate wins).
    bool open(const char *path);

    zuk_resources::resource_data *access(const char *name) override;
    bool has(const char *name) override;
    int get_resources_count() override;
    const char *get_resource_name(int index) override;

private:
    class res_data;
    int find(const char *name) const;

    qdf_file archive;
    std::map<std::string, int> names;
};
