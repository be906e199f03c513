/*
 * Keeps byte strings in a sorted map and hands out a separate copy on each successful access.
 * Lookups and changes pass the name through fix_name first, so spellings that normalise alike
 * reach the same entry. A returned resource owns its bytes, so it stays readable after its entry
 * is replaced or removed, until release() deletes it.
 */
#include "tests/support/memory_provider.h"

#include <cstring>
#include <iterator>
#include <utility>

namespace test_support {

bool memory_resource::read_all(void *destination)
{
    if (!destination)
        return false;
    std::memcpy(destination, bytes.data(), bytes.size());
    return true;
}

bool memory_resource::read_chunk(void *destination, size_t count, size_t offset)
{
    // Checking offset first keeps the subtraction from wrapping: with 10 bytes and offset 8, count
    // 2 passes and count 3 fails.
    if (!destination || count == 0 || offset > bytes.size() || count > bytes.size() - offset)
        return false;
    std::memcpy(destination, bytes.data() + offset, count);
    return true;
}

void memory_resource::release()
{
    if (releases)
        ++*releases;
    // The object must come from new, and nothing may touch it after this.
    delete this;
}

zuk_resources::resource_data *make_memory_resource(std::string bytes)
{
    return new memory_resource(std::move(bytes));
}

void memory_provider::add(const std::string &name, std::string bytes)
{
    writer_section section(*this);
    files[zuk_resources::fix_name(name)] = std::move(bytes);
}

void memory_provider::remove(const std::string &name)
{
    writer_section section(*this);
    files.erase(zuk_resources::fix_name(name));
}

zuk_resources::resource_data *memory_provider::access(const char *name)
{
    if (!name)
        return nullptr;
    reader_section section(*this);
    auto it = files.find(zuk_resources::fix_name(name));
    if (it == files.end())
        return nullptr;
    ++access_count;
    return new memory_resource(it->second);
}

bool memory_provider::has(const char *name)
{
    if (!name)
        return false;
    reader_section section(*this);
    return files.count(zuk_resources::fix_name(name)) != 0;
}

int memory_provider::get_resources_count()
{
    return static_cast<int>(files.size());
}

const char *memory_provider::get_resource_name(int index)
{
    if (index < 0 || index >= static_cast<int>(files.size()))
        return nullptr;
    // Steps through the map from its start, so the cost grows with index; the pointer lasts until
    // that entry is removed.
    return std::next(files.begin(), index)->first.c_str();
}

} // namespace test_support
