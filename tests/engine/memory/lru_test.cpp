/*
 * Checks a three-entry cache from names to ints through a subclass that logs creations and
 * evictions in two vectors. An access to a name not held goes through on_access to fill a value,
 * and an entry that leaves goes through on_free, so the vectors show the order of events and the
 * return values the content.
 */
#include "engine/memory/lru.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Values are the names' lengths; names starting with "!" cannot be created.
class length_cache : public zuk_memory::lru<int, 3> {
public:
    // Clearing here lets on_free reach this override and its vectors, which are gone once the base
    // destructor runs.
    ~length_cache() override { clear(); }
    std::vector<std::string> created, freed;

protected:
    bool on_access(const char *name, int *value) override
    {
        if (name[0] == '!')
            return false;
        created.push_back(name);
        *value = static_cast<int>(std::string(name).size());
        return true;
    }
    bool on_free(const char *name, int *) override
    {
        freed.push_back(name);
        return true;
    }
};

} // namespace

TEST(lru, evicts_the_least_recently_used_entry)
{
    length_cache cache;
    EXPECT_EQ(cache.access("a"), 1);
    EXPECT_EQ(cache.access("bb"), 2);
    EXPECT_EQ(cache.access("ccc"), 3);
    EXPECT_EQ(cache.access("a"), 1); // cached, now most recent
    EXPECT_EQ(cache.access("dddd"), 4); // evicts "bb"
    EXPECT_EQ(cache.freed, std::vector<std::string>{"bb"});
    EXPECT_EQ(cache.created, (std::vector<std::string>{"a", "bb", "ccc", "dddd"}));
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_FALSE(cache.contains("bb"));
    EXPECT_EQ(cache.size(), 3u);

    cache.free("ccc");
    // Freeing a name twice, or one never held, must not call on_free again.
    cache.free("ccc");
    cache.free("never");
    EXPECT_EQ(cache.freed, (std::vector<std::string>{"bb", "ccc"}));
    EXPECT_EQ(cache.size(), 2u);
}

TEST(lru, failed_creation_and_null_names_give_a_default_value)
{
    length_cache cache;
    cache.access("a");
    cache.access("b");
    cache.access("c");
    cache.access(nullptr) = 99; // writing the null value changes nothing kept
    EXPECT_EQ(cache.access(nullptr), 0);
    EXPECT_EQ(cache.access("!bad"), 0);
    EXPECT_FALSE(cache.contains("!bad"));
    // The failed creation still made room first.
    EXPECT_EQ(cache.freed, std::vector<std::string>{"a"});
    // "b" and "c" remain.
    EXPECT_EQ(cache.size(), 2u);
}
