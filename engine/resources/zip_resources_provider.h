#pragma once
// Serves the entries of one zip archive, itself read through a resource (so a zip may
// lie in a folder or inside another provider). Stored and deflated entries only.

#include "engine/resources/resources_provider.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zuk_resources {

class zip_resources_provider : public resources_provider {
public:
    // An empty or null name leaves the provider closed.
    explicit zip_resources_provider(const char *archive_name = "");
    ~zip_resources_provider() override;

    // Closes, then opens the archive of that name through the current provider.
    bool open(const char *archive_name);
    // Takes ownership of `resource` in every case; true when its directory was read.
    bool open_archive(resource_data *resource);
    // Entry resources opened earlier must be released first.
    void close_archive();

    resource_data *access(const char *name) override;
    bool has(const char *name) override;
    // With "\\" as "/" and runs of "/" as one, as entries are found.
    std::string resolved_name(const char *name) override { return fix_name(name); }
    int get_resources_count() override;
    const char *get_resource_name(int index) override;

    // Index of the entry with that normalised name; -1 when absent, null or empty.
    // Takes no reader section.
    int get_resource_idx(const char *name) const;

    // One central-directory record.
    struct entry {
        std::string name;
        uint32_t method = 0;
        uint32_t flags = 0;
        uint32_t header_offset = 0;
        uint32_t packed_size = 0;
        uint32_t unpacked_size = 0;
        uint32_t crc = 0; // kept, never verified
    };

private:
    int find(const std::string &name) const;

    resource_data *archive = nullptr;
    std::vector<entry> entries;
    std::unordered_map<std::string, int> index; // first entry of each name
};

} // namespace zuk_resources
