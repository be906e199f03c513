/*
 * Checks a chain that asks its providers in order and serves a name from the first one that has
 * it. Lookups and the merged name list pass through the chain to folder and in-memory providers.
 * These are locals of each test handed over by address, so they must outlive the chain's use of
 * them. Adding a provider affects both the lookup order and the list.
 */
#include "engine/resources/composite_resources_provider.h"
#include "engine/resources/file_resources_provider.h"
#include "tests/engine/resources/provider_listing.h"
#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zuk_resources;
using resources_test::as_text;
using resources_test::list_names;
using test_support::capture_log;
using test_support::memory_provider;
using test_support::temp_dir;

TEST(composite_provider, first_provider_that_has_a_name_serves_it)
{
    temp_dir first_dir, second_dir;
    first_dir.write("both.txt", "first");
    first_dir.write("only_first.txt", "first");
    second_dir.write("both.txt", "second");
    second_dir.write("sub/only_second.txt", "second");
    second_dir.make_dir("pack");
    file_resources_provider first, second;
    first.set_folder(first_dir.path().c_str());
    second.set_folder(second_dir.path().c_str());
    memory_provider third;
    third.add("both.txt", "third");
    third.add("archive\\\\only_third.txt", "third");

    composite_resources_provider chain;
    chain.add_provider(&first);
    chain.add_provider(&second);
    chain.add_provider(&third);

    const struct {
        const char *name;
        const char *served_by; // null: nobody
    } cases[] = {
        {"both.txt", "first"},
        {"only_first.txt", "first"},
        {"sub/only_second.txt", "second"},
        {"sub\\only_second.txt", "second"},
        {"archive/only_third.txt", "third"},
        {"missing.txt", nullptr},
        {"../both.txt", nullptr}, // refused by the folders, absent from memory
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        capture_log log;
        EXPECT_EQ(chain.has(c.name), c.served_by != nullptr);
        // A name nobody serves has to come out of the read as an empty buffer, so the result of
        // access needs no check here.
        zuk_memory::tmp_buffer_ref bytes = read_resource_data(chain.access(c.name));
        EXPECT_EQ(as_text(bytes), c.served_by ? c.served_by : "");
        // The ../ name is left out because folder providers log a line when they refuse it. The
        // std::string makes == compare characters instead of pointers.
        if (!c.served_by && std::string(c.name) == "missing.txt") {
            EXPECT_EQ(log.text(), ""); // a name nobody has is not an error of the chain
        }
    }
    // A folder of a chained folder provider counts for has.
    EXPECT_TRUE(chain.has("pack"));

    // Every name once, in the order of first appearance, earlier providers first.
    std::vector<std::string> names = list_names(chain);
    // both.txt exists three times but counts once: two names from the first folder, one new from
    // the second, one from the third.
    ASSERT_EQ(names.size(), 4u);
    // A folder lists its files in no fixed order, so either order of these two is right.
    EXPECT_TRUE((names[0] == "both.txt" && names[1] == "only_first.txt") ||
                (names[0] == "only_first.txt" && names[1] == "both.txt"));
    EXPECT_EQ(names[2], "sub/only_second.txt");
    EXPECT_EQ(names[3], "archive/only_third.txt");
}

TEST(composite_provider, adding_again_moves_a_provider_last)
{
    memory_provider a, b, c;
    a.add("x", "a");
    b.add("x", "b");
    c.add("x", "c");
    composite_resources_provider chain;
    chain.add_provider(&a);
    chain.add_provider(&b);
    chain.add_provider(&c);
    EXPECT_EQ(as_text(read_resource_data(chain.access("x"))), "a");
    chain.add_provider(&a); // trades places with the last: c, b, a
    // Swapping puts c in front; taking a out and appending it would leave b, c, a and serve "b".
    EXPECT_EQ(as_text(read_resource_data(chain.access("x"))), "c");
    EXPECT_EQ(list_names(chain), std::vector<std::string>{"x"});

    capture_log log;
    chain.add_provider(nullptr);
    EXPECT_EQ(chain.access(nullptr), nullptr);
    EXPECT_FALSE(chain.has(nullptr));
    // Two lines for three bad calls: has returns false for a null name without logging.
    EXPECT_EQ(log.text(), "unable to add provider: invalid provider\n"
                          "unable to access composite entry: invalid name\n");
}

TEST(composite_provider, name_list_follows_added_providers)
{
    composite_resources_provider chain;
    EXPECT_TRUE(list_names(chain).empty());
    memory_provider a, b;
    a.add("one", "1");
    b.add("two", "2");
    chain.add_provider(&a);
    // Listing between the two additions matters: a list already built here must still gain "two"
    // afterwards.
    EXPECT_EQ(list_names(chain), std::vector<std::string>{"one"});
    chain.add_provider(&b);
    EXPECT_EQ(list_names(chain), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(chain.get_resource_name(-1), nullptr);
}
