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
        const std::string piece(zuk_log::warning_ostream::max_piece, 'h');
        {
            zuk_log::warning_ostream w;
            for (size_t i = 0; i <= warnings_registry::max_bytes / piece.size(); ++i)
                w << piece;
        }
        EXPECT_EQ(list.get_entries().size(), before);
    }
}

// A warning ended while a load is open near its limit: the list's copy is the program's, so
// it neither counts toward the load nor throws out of the destructor (which ended the
// program).
TEST(log_warnings, a_warning_ended_at_a_loads_limit_is_kept_and_throws_nothing)
{
    // 80 KB in pieces, grown as the stream grows its text.
    const std::string piece(200, 'p');
    std::string long_text;
    for (int i = 0; i < 400; ++i)
        long_text += piece;
    const uint64_t text_capacity = long_text.capacity() + 1;
    uint64_t live_before = 0, live_after = 0;
    bool spent = true;
    {
        zuk_memory::load_budget load("shaders/long.nsh", 0);
        // The stream's text fits while it grows (its last growth holds 1.5 times its
        // capacity); a copy of it beside the text would not.
        std::unique_ptr<char[]> held(new char[load.get_limit() - text_capacity - long_text.size()]);
        live_before = load.get_live();
        {
            zuk_log::warning_ostream w;
            for (int i = 0; i < 400; ++i)
                w << piece;
        }
        live_after = load.get_live();
        spent = load.is_spent();
    }
    EXPECT_EQ(live_after, live_before);
    EXPECT_FALSE(spent);
    EXPECT_EQ(count_of(long_text), 1);
}

// A warning quotes a name of any length by its start and its end: a piece up to its bound is
// kept whole, one byte more is cut to the bound's two halves around "...", never inside a
// UTF-8 character, so that a name of 40 KB costs a warning what one of 300 bytes does.
TEST(log_warnings, a_long_piece_is_quoted_by_its_start_and_end)
{
    constexpr size_t most = zuk_log::warning_ostream::max_piece;
    const std::string start(most / 2, 's'), end(most / 2, 'e');
    const std::string two_bytes = "\xc3\xa9"; // a UTF-8 character
    const struct {
        const char *what;
        std::string piece;
        std::string kept;
    } cases[] = {
        {"at the bound and the mark's length", start + "mid" + end, start + "mid" + end},
        {"one byte past", start + "midx" + end, start + "..." + end},
        {"40 KB", start + std::string(40000, 'm') + end, start + "..." + end},
        {"a character across the start's cut", std::string(most / 2 - 1, 's') + two_bytes + std::string(most, 'm') + end,
         std::string(most / 2 - 1, 's') + "..." + end},
        {"a character across the end's cut", start + std::string(most, 'm') + two_bytes + std::string(most / 2 - 1, 'e'),
         start + "..." + two_bytes + std::string(most / 2 - 1, 'e')},
    };
    for (const auto &c : cases) {
        {
            zuk_log::warning_ostream w;
            w << "quoted: " << c.piece << " (" << c.what << ")";
        }
        EXPECT_EQ(count_of("quoted: " + c.kept + " (" + c.what + ")"), 1) << c.what;
    }
}
