// The load budget: its limit to the byte, one log line naming the file, loads inside loads,
// files joining once under any spelling, and products that would overflow.

#include "engine/memory/load_budget.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using zuk_memory::load_budget;

namespace {

constexpr uint64_t allowance = load_budget::allowance;

// What readers are granted of a load allowed `bytes`.
constexpr uint64_t granted(uint64_t bytes)
{
    return load_budget::granted(bytes);
}

size_t count_of(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(load_budget, without_a_load_every_charge_holds)
{
    EXPECT_TRUE(load_budget::charge(std::numeric_limits<uint64_t>::max(), 2));
    EXPECT_FALSE(load_budget::exhausted());
}

TEST(load_budget, the_limit_holds_to_the_byte_and_the_first_refusal_names_the_file_once)
{
    test_support::capture_log log;
    load_budget budget("maps/hostile.fhm", 1000, 16);
    EXPECT_EQ(budget.get_limit(), granted(16000 + allowance));
    EXPECT_EQ(granted(16000 + allowance), (16000 + allowance) * 3 / 4);
    EXPECT_TRUE(load_budget::charge(budget.get_limit() - 1));
    EXPECT_TRUE(load_budget::charge(1)); // spent == limit still holds
    EXPECT_FALSE(budget.is_spent());
    EXPECT_FALSE(load_budget::charge(1));
    EXPECT_TRUE(budget.is_spent());
    EXPECT_TRUE(load_budget::exhausted());
    EXPECT_FALSE(load_budget::charge(0)); // once spent, nothing more is taken
    EXPECT_EQ(count_of(log.text(), "maps/hostile.fhm: the load reached its budget"), 1u);
    EXPECT_TRUE(log.contains("the rest is left out"));
}

TEST(load_budget, the_budget_ends_with_its_scope)
{
    {
        load_budget budget("a.fhm", 0);
        EXPECT_FALSE(load_budget::charge(granted(allowance) + 1));
        EXPECT_TRUE(load_budget::exhausted());
    }
    EXPECT_FALSE(load_budget::exhausted());
    EXPECT_TRUE(load_budget::charge(granted(allowance) + 1));
}

TEST(load_budget, products_and_sums_that_would_overflow_are_refused)
{
    test_support::capture_log log;
    load_budget huge("huge", std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(huge.get_limit(), granted(std::numeric_limits<uint64_t>::max()));
    load_budget budget("small", 0);
    EXPECT_FALSE(load_budget::charge(uint64_t(1) << 63, 4));
    EXPECT_TRUE(log.contains("small: the load reached"));
}

// A file read inside another load adds its bytes to the outer limit once, however often and
// under whatever spelling it is named, and its charges are paid by both.
TEST(load_budget, files_join_the_outer_load_once_under_any_spelling)
{
    load_budget outer("list.lst", 100);
    const uint64_t before = outer.get_limit();
    for (const char *name : {"Model/A.fhm", "model\\a.fhm", "model//./a.fhm", "./MODEL/a.FHM"}) {
        load_budget inner(name, 1000);
        EXPECT_EQ(inner.get_limit(), granted(16000 + allowance)) << name;
        EXPECT_TRUE(load_budget::charge(10));
        EXPECT_EQ(inner.get_spent(), 10u);
    }
    EXPECT_EQ(outer.get_limit(), before + granted(16000));
    EXPECT_EQ(outer.get_spent(), 40u);

    load_budget::join("model/b.fhm", 100, 4);
    load_budget::join("MODEL/B.fhm", 100, 4);
    EXPECT_EQ(outer.get_limit(), before + granted(16000) + granted(400));
}

TEST(load_budget, a_spent_part_leaves_out_its_rest_while_the_file_goes_on)
{
    test_support::capture_log log;
    load_budget file("layout.fhm", 1000);
    {
        load_budget part("layout.fhm", 10, 16, 100);
        EXPECT_EQ(part.get_limit(), granted(260));
        EXPECT_EQ(file.get_limit(), granted(16000 + allowance)); // the part is of the same file
        EXPECT_TRUE(load_budget::charge(granted(260)));
        EXPECT_FALSE(load_budget::charge(1));
        EXPECT_TRUE(load_budget::exhausted());
    }
    EXPECT_FALSE(load_budget::exhausted());
    EXPECT_EQ(file.get_spent(), granted(260));
    EXPECT_TRUE(load_budget::charge(1000));
    EXPECT_EQ(count_of(log.text(), "the load reached"), 1u);
}

TEST(load_budget, once_the_outer_load_is_spent_inner_loads_refuse_without_another_line)
{
    test_support::capture_log log;
    load_budget outer("pack.tdp", 0, 16, 100);
    EXPECT_FALSE(load_budget::charge(granted(100) + 1));
    load_budget inner("image.pih", 1000);
    EXPECT_FALSE(load_budget::charge(1));
    EXPECT_EQ(count_of(log.text(), "the load reached"), 1u);
    EXPECT_TRUE(log.contains("pack.tdp: the load reached"));
}
