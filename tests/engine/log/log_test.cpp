#include "engine/log/log.h"
#include "engine/log/warnings.h"
#include "engine/memory/load_budget.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps every piece it receives, tagged with its name, in one shared list.
class recording_log : public zuk_log::log_base {
public:
    recording_log(std::vector<std::string> &pieces_, std::string tag_) : pieces(pieces_), tag(std::move(tag_)) {}
    void output(const char *text) override { pieces.push_back(tag + (text ? text : "<null>")); }

private:
    std::vector<std::string> &pieces;
    std::string tag;
};

// Installs a log for the duration of a test.
struct installed {
    explicit installed(zuk_log::log_base *log) : previous(&zuk_log::get_log()) { zuk_log::set_log(log); }
    ~installed() { zuk_log::set_log(previous); }
    zuk_log::log_base *previous;
};

int count_of(const std::string &text)
{
    for (const auto &e : zuk_log::get_warnings_registry().get_entries())
        if (e.text == text)
            return e.count;
    return 0;
}

} // namespace

TEST(log, printf_writes_one_formatted_piece_to_the_current_log)
{
    std::vector<std::string> pieces;
    recording_log log(pieces, "");
    installed guard(&log);
    zuk_log::log_base &returned = zuk_log::log_printf("joy%d: %s %d axis\n", 3, "stick", 2);
    EXPECT_EQ(&returned, &log);
    EXPECT_EQ(pieces, std::vector<std::string>{"joy3: stick 2 axis\n"});

    pieces.clear();
    std::string long_name(5000, 'x');
    zuk_log::log_printf("unable to load texture: %s - not found\n", long_name.c_str());
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], "unable to load texture: " + long_name + " - not found\n");
}

TEST(log, pieces_and_numbers_go_out_one_call_each)
{
    std::vector<std::string> pieces;
    recording_log log(pieces, "");
    installed guard(&log);
    zuk_log::get_log() << "count " << -5 << " of " << 7u << " size " << static_cast<unsigned long>(1) << "\n";
    EXPECT_EQ(pieces, (std::vector<std::string>{"count ", "-5", " of ", "7", " size ", "1", "\n"}));
}

TEST(log, null_text_is_written_as_NULL)
{
    zuk_log::stdout_log out;
    testing::internal::CaptureStdout();
    out << "name: " << static_cast<const char *>(nullptr) << "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "name: NULL\n");

    std::vector<std::string> pieces;
    recording_log inner(pieces, "");
    zuk_log::composite_log composite;
    composite.add_log(&inner);
    composite.output(nullptr);
    EXPECT_EQ(pieces, std::vector<std::string>{"NULL"}); // never a null pointer downstream
}

TEST(log, composite_forwards_every_piece_in_the_order_logs_were_added)
{
    std::vector<std::string> pieces;
    recording_log first(pieces, "1:"), second(pieces, "2:");
    zuk_log::composite_log composite;
    composite.add_log(&first);
    composite.add_log(nullptr); // not added
    composite.add_log(&second);
    composite << "a" << 4;
    EXPECT_EQ(pieces, (std::vector<std::string>{"1:a", "2:a", "1:4", "2:4"}));
}

TEST(log, null_log_discards)
{
    installed guard(nullptr);
    EXPECT_EQ(&zuk_log::get_log(), zuk_log::no_log());
    testing::internal::CaptureStdout();
    zuk_log::get_log() << "lost " << 1 << "\n";
    zuk_log::log_printf("lost %d\n", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(log_warnings, registry_counts_each_distinct_text)
{
    auto &registry = zuk_log::get_warnings_registry();
    for (int i = 0; i < 2; ++i) {
        zuk_log::warning_ostream w;
        w << "invalid texture for semantics '" << "diffuse" << "' " << i * 0;
    }
    { zuk_log::warning_ostream w; w << "invalid texture for semantics 'diffuse' 0 "; }
    { zuk_log::warning_ostream w; w << static_cast<const char *>(nullptr); }
    size_t before = registry.get_entries().size();
    { zuk_log::warning_ostream unused; }
    EXPECT_EQ(registry.get_entries().size(), before);

    EXPECT_EQ(count_of("invalid texture for semantics 'diffuse' 0"), 2);
    EXPECT_EQ(count_of("invalid texture for semantics 'diffuse' 0 "), 1);
    EXPECT_GE(count_of("NULL"), 1);

    size_t size = registry.get_entries().size();
    EXPECT_EQ(registry.add(nullptr), 0);
    EXPECT_EQ(registry.get_entries().size(), size);
    int index = registry.add("unique warning text for the index check");
    EXPECT_EQ(registry.add("unique warning text for the index check"), index);
    EXPECT_EQ(registry.get_entries()[static_cast<size_t>(index)].count, 2);
}

// The list's caps, to the entry and the byte: the first text past either is dropped with one
// line, and texts already held still count.
TEST(log_warnings, the_list_holds_at_most_its_cap)
{
    using zuk_log::warnings_registry;
    test_support::capture_log log;
    {
        warnings_registry list;
        for (size_t i = 0; i < warnings_registry::max_entries; ++i)
            ASSERT_EQ(list.add(("text " + std::to_string(i)).c_str()), static_cast<int>(i));
        EXPECT_EQ(list.add("one more"), -1);
        EXPECT_EQ(list.add("and another"), -1);
        EXPECT_EQ(list.add("text 17"), 17);
        EXPECT_EQ(list.get_entries()[17].count, 2);
        EXPECT_EQ(list.get_entries().size(), warnings_registry::max_entries);
    }
    size_t said = 0;
    for (size_t at = log.text().find("the warning list is full"); at != std::string::npos;
         at = log.text().find("the warning list is full", at + 1))
        ++said;
    EXPECT_EQ(said, 1u);
    {
        warnings_registry list;
        const std::string most(warnings_registry::max_bytes - 1, 'w');
        EXPECT_EQ(list.add(most.c_str()), 0);
        EXPECT_EQ(list.add("x"), 1) << "the last byte";
        EXPECT_EQ(list.add("y"), -1) << "one byte past";
        EXPECT_EQ(list.add(most.c_str()), 0);
        EXPECT_EQ(list.get_entries()[0].count, 2);
    }
    {
        // A text longer than the list can ever hold stops growing and is dropped.
        warnings_registry &list = zuk_log::get_warnings_registry();
        const size_t before = list.get_entries().size();
        const std::string half(warnings_registry::max_bytes / 2 + 1, 'h');
        {
            zuk_log::warning_ostream w;
            w << half << half;
        }
        EXPECT_EQ(list.get_entries().size(), before);
    }
}

// A warning ended while a load is open near its limit: the list's copy is the program's, so
// it neither counts toward the load nor throws out of the destructor (which ended the
// program).
TEST(log_warnings, a_warning_ended_at_a_loads_limit_is_kept_and_throws_nothing)
{
    const std::string long_text(80000, 'p');
    uint64_t live_before = 0, live_after = 0;
    bool spent = true;
    {
        zuk_memory::load_budget load("shaders/long.nsh", 0);
        std::unique_ptr<char[]> held(new char[load.get_limit() - 100000]);
        live_before = load.get_live();
        {
            zuk_log::warning_ostream w; // its own text, 80 KB, fits; a second copy would not
            w << long_text;
        }
        live_after = load.get_live();
        spent = load.is_spent();
    }
    EXPECT_EQ(live_after, live_before);
    EXPECT_FALSE(spent);
    EXPECT_EQ(count_of(long_text), 1);
}
