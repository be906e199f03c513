/*
 * Feeds small parameter texts to text_params and checks the float map, the integer map and what
 * the parser prints. Each text is served from memory under a file name, and the results are copied
 * out before the parser object goes away. The cases fix how the parser walks the tokens: it reads
 * type, name and separator as a group, takes a value only after a known type and a colon, and is
 * not bound to lines.
 */
#include "containers/text_params.h"

#include "tests/containers/memory_resource.h"
#include "tests/fixtures/text_params_writer.h"

#include <gtest/gtest.h>

using containers_test::memory_provider;
using containers_test::scoped_provider;
using fixtures::text_params_writer;

namespace {

struct parsed {
    std::map<std::string, float> floats;
    std::map<std::string, int32_t> ints;
    std::string printed;
};

parsed parse(const std::string &text, const std::string &name = "Arms/ArmsParam.txt")
{
    // The order matters: the provider must be current and the capture running before text_params
    // is constructed, since the constructor does the reading and printing. The scoped provider is
    // declared after the provider, so it is destroyed first.
    memory_provider provider;
    provider.add(name, text);
    scoped_provider current(provider);
    testing::internal::CaptureStdout();
    text_params params(name);
    parsed result{params.floats, params.ints, testing::internal::GetCapturedStdout()};
    return result;
}

} // namespace

TEST(text_params, reads_typed_parameters_into_their_maps)
{
    text_params_writer w;
    w.real(".m1.action.speedMax", 2000)
        .integer("count", -3, "S16")
        .integer("wide", 70000, "S32")
        .integer("small", 7, "s16")
        .integer("unsigned", 65535, "U16")
        .integer("lower", 12, "u16")
        .comment("#")
        .real("gravity", -9.8f)
        .comment("#note")
        .real(".m1.action.speedMax", 2500); // a later one replaces the earlier
    const parsed p = parse(w.text());
    EXPECT_EQ(p.floats, (std::map<std::string, float>{{".m1.action.speedMax", 2500.0f}, {"gravity", -9.8f}}));
    EXPECT_EQ(p.ints, (std::map<std::string, int32_t>{
                          {"count", -3}, {"wide", 70000}, {"small", 7}, {"unsigned", 65535}, {"lower", 12}}));
    EXPECT_EQ(p.printed, "");
}

TEST(text_params, token_alignment_cases)
{
    // In the comment case "#" is skipped alone, then "two words float" and "a : 1" are dropped as
    // groups without a colon in third place, and "float b : 2" is read. In the unknown type case
    // "int x :" is reported and its value left, so "5 y :" is reported next; "6 a b" is dropped
    // silently because the separator is wrong.
    const struct {
        const char *name;
        std::string text;
        std::map<std::string, float> floats;
        std::map<std::string, int32_t> ints;
        std::string printed;
    } cases[] = {
        {"one token per line is the same as one line", "float\na\n:\n1.5\nS32 b : 2", {{"a", 1.5f}}, {{"b", 2}}, ""},
        {"a comment of several words misaligns the next tokens", "# two words\nfloat a : 1\nfloat b : 2",
         {{"b", 2.0f}}, {}, ""},
        {"unknown type: reported, then its value is read as a type", "int x : 5 y : 6 a b float z : 7",
         {{"z", 7.0f}}, {},
         "invalid text param int in Arms/ArmsParam.txt\n"
         "invalid text param 5 in Arms/ArmsParam.txt\n"},
        {"wrong separator drops three tokens", "float a = 1 float b : 2", {}, {}, ""},
        {"wrong separator, then realigned", "float a = 1 2 3 S32 b : 2", {}, {{"b", 2}}, ""},
        {"value that is not a number stores 0 and ends the parse", "float a : x float b : 2", {{"a", 0.0f}}, {}, ""},
        {"integer out of range ends the parse", "S32 a : 99999999999 S32 b : 1", {}, {{"a", 0}}, ""},
        {"not a finite number", "float a : nan float b : 1", {{"a", 0.0f}}, {}, ""},
        {"number prefix of a token", "float a : 1.5x S16 b : +4", {{"a", 1.5f}}, {{"b", 4}}, ""},
        {"missing value at the end", "float a : 1 float b :", {{"a", 1.0f}, {"b", 0.0f}}, {}, ""},
        {"cut short after the name", "float a : 1 float b", {{"a", 1.0f}}, {}, ""},
        {"a zero byte ends the text", std::string("float a : 1\0float b : 2", 23), {{"a", 1.0f}}, {}, ""},
        {"empty", "", {}, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const parsed p = parse(c.text);
        EXPECT_EQ(p.floats, c.floats);
        EXPECT_EQ(p.ints, c.ints);
        EXPECT_EQ(p.printed, c.printed);
    }
}

TEST(text_params, missing_file_gives_empty_maps)
{
    memory_provider provider;
    scoped_provider current(provider);
    // No file is served, so construction itself must succeed and leave both maps empty.
    text_params params("Arms/Missing.txt");
    EXPECT_TRUE(params.floats.empty());
    EXPECT_TRUE(params.ints.empty());
}
