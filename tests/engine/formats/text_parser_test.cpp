// Sectioned text: section lines, bodies, quotes across lines, comments and subsections.

#include "engine/formats/text_parser.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zuk_formats::text_parser;

// One section line and all that must be read from it. The label becomes part of the test's name,
// so it may hold just letters, digits and underscores and must be unique.
struct section_case {
    const char *label;
    const char *text;
    const char *type;
    std::vector<std::string> names;
    const char *option;
    const char *value;
};

class section_line : public ::testing::TestWithParam<section_case> {};

TEST_P(section_line, reads_type_names_option_and_value)
{
    const section_case &c = GetParam();
    text_parser p;
    ASSERT_TRUE(p.load_from_data(c.text));
    ASSERT_EQ(p.get_sections_count(), 1);
    EXPECT_STREQ(p.get_section_type(0), c.type);
    ASSERT_EQ(p.get_section_names_count(0), static_cast<int>(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i)
        EXPECT_EQ(p.get_section_name(0, static_cast<int>(i)), c.names[i]);
    EXPECT_STREQ(p.get_section_option(0), c.option);
    EXPECT_STREQ(p.get_section_value(0), c.value);
}

// Blanks outside quotes are dropped from a value, so "1, 0, 0, 1" is stored as "1,0,0,1" and "2 3"
// as "23". Option and value may come in either order. A section without a name still reports one
// name, the empty one, so callers can read name 0 of any section that exists.
INSTANTIATE_TEST_SUITE_P(
    text_parser, section_line,
    ::testing::Values(
        section_case{"full", "@uniform color diffuse : local = 1, 0, 0, 1\n", "@uniform", {"color", "diffuse"}, "local",
                     "1,0,0,1"},
        section_case{"no_name", "  @vertex\n", "@vertex", {""}, "", ""},
        section_case{"quoted_name", "@sampler \"a b\" diffuse\n", "@sampler", {"a b", "diffuse"}, "", ""},
        section_case{"no_blanks", "@x a=1:opt", "@x", {"a"}, "opt", "1"},
        section_case{"value_then_option", "@x a = 2 3 : o", "@x", {"a"}, "o", "23"},
        // A quoted value keeps its line break; the line runs on past it.
        section_case{"quote_across_lines", "@x n = \"a\nb\"\n", "@x", {"n"}, "", "a\nb"},
        section_case{"unclosed_quote", "@x \"open end", "@x", {"open end"}, "", ""},
        section_case{"high_bytes_are_blank", "@x\xa0name\xff\n", "@x", {"name"}, "", ""}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(text_parser, token_after_option_is_logged_and_cuts_the_line)
{
    test_support::capture_log log;
    text_parser p;
    ASSERT_TRUE(p.load_from_data("\n@uniform a b : local extra = 5\n"));
    EXPECT_EQ(log.text(), "Text parser: unexpected token at lines 2-3\n");
    EXPECT_STREQ(p.get_section_option(0), "local");
    EXPECT_STREQ(p.get_section_value(0), "");
    EXPECT_EQ(p.get_section_names_count(0), 2);

    log.clear();
    text_parser last;
    ASSERT_TRUE(last.load_from_data("@a\n@b : x y"));
    EXPECT_EQ(log.text(), "Text parser: unexpected token at lines 2-3\n");
}

TEST(text_parser, bodies_replace_values_and_keep_their_lines)
{
    const char *text = "@vertex = ignored\n"
                       "  void main()\n"
                       "  {}\n"
                       "\n"
                       "@fragment = kept\n"
                       "\n"
                       "   \n"
                       "@all\n"
                       "  x = \"one\n"
                       "@not a section\"\n"
                       "y";
    text_parser p;
    ASSERT_TRUE(p.load_from_data(text));
    ASSERT_EQ(p.get_sections_count(), 3);
    // The body wins over "ignored" on the section line and keeps its indents and its blank line.
    EXPECT_STREQ(p.get_section_value(0), "  void main()\n  {}\n\n");
    // A body of nothing but blank lines does not count, so the value from the section line stays.
    EXPECT_STREQ(p.get_section_value(1), "kept");
    // The "@" line sits inside quotes, so it belongs to the body.
    EXPECT_STREQ(p.get_section_value(2), "  x = \"one\n@not a section\"\ny");
}

TEST(text_parser, comments_are_removed_before_splitting)
{
    struct comment_case {
        const char *text;
        int sections;
        const char *first_value;
    } cases[] = {
        {"@a = 1 // = 2\n@b", 2, "1"},
        {"@a = 1 /* = 2\n@b */ = 3", 1, "13"},
        // Unclosed: the rest of the text goes.
        {"@a = 1 /* @b\n@c = 2", 1, "1"},
        // A "//" inside a block goes first, with the rest of its line and the "*/" on it.
        {"@a = 1 /* // */ = 2\n@b = 3 */", 1, "1"},
        // Quotes do not protect a "//".
        {"@a = x\"//\"y", 1, "x\""},
        {"@a = /* x */* y */ 1", 1, "*y*/1"},
    };
    for (const comment_case &c : cases) {
        SCOPED_TRACE(c.text);
        text_parser p;
        ASSERT_TRUE(p.load_from_data(c.text));
        ASSERT_EQ(p.get_sections_count(), c.sections);
        EXPECT_STREQ(p.get_section_value(0), c.first_value);
    }
}

TEST(text_parser, text_before_the_first_section_is_logged_with_its_lines)
{
    test_support::capture_log log;
    text_parser p;
    ASSERT_TRUE(p.load_from_data("\n  stray\n\"two\nlines\"\n@a\n"));
    EXPECT_EQ(log.text(), "Text parser: subsection found before any section declaration at lines 2-3\n"
                          "Text parser: subsection found before any section declaration at lines 3-5\n");
    EXPECT_EQ(p.get_sections_count(), 1);
}

TEST(text_parser, length_zero_byte_null_and_empty)
{
    text_parser p;
    // Null is a failure, while an empty text is a valid one with no sections.
    EXPECT_FALSE(p.load_from_data(nullptr));
    EXPECT_TRUE(p.load_from_data(""));
    EXPECT_EQ(p.get_sections_count(), 0);

    const char bytes[] = "@a = 1\n@b = 2\0@c";
    text_parser cut;
    // Nine bytes end right after "@b", so "= 2" lies past the given length and the second value is
    // empty.
    ASSERT_TRUE(cut.load_from_data(bytes, 9));
    ASSERT_EQ(cut.get_sections_count(), 2);
    EXPECT_STREQ(cut.get_section_type(1), "@b");
    EXPECT_STREQ(cut.get_section_value(1), "");

    text_parser zero;
    // The length covers the whole array, but the zero byte inside it ends the text, so "@c" is not
    // read as a third section.
    ASSERT_TRUE(zero.load_from_data(bytes, sizeof bytes));
    EXPECT_EQ(zero.get_sections_count(), 2);
    EXPECT_STREQ(zero.get_section_value(1), "2");
}

TEST(text_parser, out_of_range_gives_null_or_zero)
{
    text_parser p;
    ASSERT_TRUE(p.load_from_data("@a n"));
    EXPECT_EQ(p.get_section_type(1), nullptr);
    EXPECT_EQ(p.get_section_type(-1), nullptr);
    EXPECT_EQ(p.get_section_name(0, 1), nullptr);
    EXPECT_EQ(p.get_section_names_count(3), 0);
    EXPECT_EQ(p.get_section_option(1), nullptr);
    EXPECT_EQ(p.get_section_value(1), nullptr);
    // Here a missing section gives -1, which tells it from an existing section with no
    // subsections, whose count is 0. The count of names makes no such difference: it is 0 for a
    // missing section.
    EXPECT_EQ(p.get_subsections_count(1), -1);
    EXPECT_EQ(p.get_subsections_count(0), 0);
    EXPECT_EQ(p.get_subsection_name(0, 0), nullptr);
    EXPECT_EQ(p.get_subsection_value(0, 0), nullptr);
}

TEST(text_parser, subsections_split_at_the_first_equals_sign)
{
    text_parser p;
    ASSERT_TRUE(p.load_from_data("@target main\n"
                                 "  width = 640\n"
                                 "\tcolor   =   \"1,1,1\"  \n"
                                 "= skipped\n"
                                 "\n"
                                 "flag\n"
                                 "expr = a = b\n"
                                 "text = \"two\nlines\"\n"
                                 "q = \"\n"));
    // Six entries remain because the blank line and the one with no name before its "=" are
    // skipped. Blanks around name and value are trimmed but those inside stay, as in "a = b". A
    // pair of quotes around a value is taken off and its line break kept; a lone quote has no
    // partner and stays as text.
    ASSERT_EQ(p.get_subsections_count(0), 6);
    const char *expected[][2] = {{"width", "640"},  {"color", "1,1,1"},        {"flag", ""},
                                 {"expr", "a = b"}, {"text", "two\nlines"}, {"q", "\""}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(p.get_subsection_name(0, i), expected[i][0]) << i;
        EXPECT_STREQ(p.get_subsection_value(0, i), expected[i][1]) << i;
    }
    // Built once.
    EXPECT_EQ(p.get_subsections_count(0), 6);
}

} // namespace
