#pragma once
// Helpers the provider tests share: a read buffer as text, and a provider's name list.

#include "engine/resources/resources_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace resources_test {

// The buffer's bytes; empty for an empty buffer.
inline std::string as_text(const zuk_memory::tmp_buffer_ref &buffer)
{
    return buffer.empty() ? std::string() : std::string(static_cast<const char *>(buffer.get_data()), buffer.get_size());
}

// The names in the provider's order, listed under its lock; indices just outside the
// list give null.
inline std::vector<std::string> list_names(zuk_resources::resources_provider &provider)
{
    std::vector<std::string> names;
    provider.lock();
    for (int i = 0; i < provider.get_resources_count(); ++i)
        names.push_back(provider.get_resource_name(i));
    EXPECT_EQ(provider.get_resource_name(provider.get_resources_count()), nullptr);
    EXPECT_EQ(provider.get_resource_name(-1), nullptr);
    provider.unlock();
    return names;
}

// The names in sorted order, for providers whose order is the file system's.
inline std::vector<std::string> sorted_names(zuk_resources::resources_provider &provider)
{
    std::vector<std::string> names = list_names(provider);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace resources_test
