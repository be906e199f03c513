#pragma once
// The DPL archive "target/DATA.PAC" as a resource provider. The archive holds no names:
// the program's index "DATA.PAC.xml" maps names to entry numbers and, optionally, to one
// chunk of the FHM container that an entry holds.

#include "containers/dpl_file.h"
#include "engine/resources/resources_provider.h"

#include <string>
#include <unordered_map>
#include <vector>

class dpl_resources_provider : public zuk_resources::resources_provider {
public:
    struct record {
        std::string name;
        int idx = 0;  // entry number
        int sub = -1; // FHM chunk index, -1 for the whole entry
    };

    // Opens "target/DATA.PAC" and its index "DATA.PAC.xml" through the current provider.
    // False (and no names) when either is missing or unreadable, or the archive is
    // chunked and the key table is missing.
    bool open();

    // The decoded entry (or its one chunk); null when absent or it does not decode.
    zuk_resources::resource_data *access(const char *name) override;
    bool has(const char *name) override;
    int get_resources_count() override;
    const char *get_resource_name(int index) override;

    const std::vector<record> &get_index() const { return index; }

private:
    class res_data;
    res_data *decode_entry(int idx);
    res_data *decode_chunk(int idx, int sub);
    const record *find(const char *name) const;

    dpl_file archive;
    std::vector<record> index;
    std::unordered_map<std::string, size_t> first_record; // name -> first record with it
};
