#include "containers/qdf_resources_provider.h"

#include <algorithm>
#include <climits>

class qdf_resources_provider::res_data : public zuk_resources::resource_data {
public:
    res_data(qdf_file &archive_, int index_) : archive(archive_), index(index_) {}

    // The stored size, also of an entry whose bytes are not all there: reading it whole fails.
    size_t get_size() override { return static_cast<size_t>(archive.stored_size(index)); }
    // Only the bytes the parts present hold: a load is never handed a claim of the index.
    uint64_t get_packed_size() override { return archive.present_size(index); }
    bool read_all(void *destination) override { return archive.read_file(index, destination, get_size(), 0); }
    bool read_chunk(void *destination, size_t count, size_t offset) override
    {
        return archive.read_file(index, destination, count, offset);
    }
    void release() override { delete this; }

private:
    qdf_file &archive;
    int index;
};

bool qdf_resources_provider::open(const char *path)
{
    writer_section section(*this);
    names.clear();
    if (!archive.open(path))
        return false;
    const auto &entries = archive.get_entries();
    // The map is keyed by int indices; an index beyond that range cannot be served.
    size_t count = std::min<size_t>(entries.size(), INT_MAX);
    for (size_t i = 0; i < count; ++i)
        names[entries[i].name] = static_cast<int>(i);
    return true;
}

int qdf_resources_provider::find(const char *name) const
{
    if (!name)
        return -1;
    std::string key = name;
    std::replace(key.begin(), key.end(), '\\', '/');
    auto it = names.find(key);
    return it == names.end() ? -1 : it->second;
}

zuk_resources::resource_data *qdf_resources_provider::access(const char *name)
{
    reader_section section(*this);
    int index = find(name);
    return index < 0 ? nullptr : new res_data(archive, index);
}

bool qdf_resources_provider::has(const char *name)
{
    reader_section section(*this);
    return find(name) >= 0;
}

int qdf_resources_provider::get_resources_count()
{
    return static_cast<int>(std::min<size_t>(archive.get_entries().size(), INT_MAX));
}

const char *qdf_resources_provider::get_resource_name(int index)
{
    const auto &entries = archive.get_entries();
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        return nullptr;
    return entries[static_cast<size_t>(index)].name.c_str();
}
