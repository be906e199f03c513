// The expression evaluator: precedence and signs, sizes of values, functions,
// variables, and the texts it refuses.

#include "engine/formats/math_expression.h"
#include "engine/memory/load_budget.h"
#include "platform/random.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using zuk_formats::math_expression;

// One text and the four floats it must yield. A result narrower than four floats is expected with
// zeros in the rest, so each case checks the fill as well as the value.
struct expression_case {
    const char *text;
    float x, y, z, w;
};

class expression_value : public ::testing::TestWithParam<expression_case> {};

// The variables are set after the parse and have the same values for every case: i = 1, count = 4,
// x = 3, y = -2. Texts that name none of them get the same calls, so setting a name the text lacks
// must not disturb its result.
TEST_P(expression_value, evaluates)
{
    const expression_case &c = GetParam();
    math_expression e;
    ASSERT_TRUE(e.parse(c.text)) << c.text;
    e.set_var("i", 1);
    e.set_var("count", 4);
    e.set_var("x", 3);
    e.set_var("y", -2);
    const zuk_math::vec4 v = e.calculate();
    EXPECT_NEAR(v.x, c.x, 1e-5f) << c.text;
    EXPECT_NEAR(v.y, c.y, 1e-5f) << c.text;
    EXPECT_NEAR(v.z, c.z, 1e-5f) << c.text;
    EXPECT_NEAR(v.w, c.w, 1e-5f) << c.text;
}

// Powers group from the right, so "2^3^2" is 2^9 = 512, while "8 / 2 / 2" and "10 - 4 - 3" go from
// the left. A leading sign binds tighter than a power: "-2^2" is (-2)^2 = 4. Comparisons come
// after sums and give 1 or 0. Values written side by side fill the components in order, and of
// more than four the last four stay, so "1 2 3 4 5" starts at 2.
INSTANTIATE_TEST_SUITE_P(
    precedence_and_signs, expression_value,
    ::testing::Values(expression_case{"1 - 2*3 + 4", -1, 0, 0, 0}, expression_case{"2^3^2", 512, 0, 0, 0},
                      expression_case{"-2^2", 4, 0, 0, 0}, expression_case{"3 - -2", 5, 0, 0, 0},
                      expression_case{"8 / 2 / 2", 2, 0, 0, 0}, expression_case{"10 - 4 - 3", 3, 0, 0, 0},
                      expression_case{"(1 + 2) * 3", 9, 0, 0, 0}, expression_case{"1 + 2 < 4", 1, 0, 0, 0},
                      expression_case{"2 >= 3", 0, 0, 0, 0}, expression_case{"3 <= 3", 1, 0, 0, 0},
                      expression_case{"-x * 2", -6, 0, 0, 0}, expression_case{"x - -sin(0)", 3, 0, 0, 0},
                      expression_case{"i / count", 0.25f, 0, 0, 0}, expression_case{"pi", 3.1415927f, 0, 0, 0},
                      expression_case{"1.5.7", 1.5f, 0, 0, 0}, expression_case{"x y", 3, -2, 0, 0},
                      expression_case{"1 2 3 4 5", 2, 3, 4, 5}));

// Rules that are easy to break here: normalizing a zero vector gives the x axis instead of
// dividing by zero, and fract keeps the sign, so -1.25 gives -0.25 and not the 0.75 that
// subtracting the floor would give. With x = 3 and y = -2, min(x, y) + max(1, 2) is -2 + 2 = 0.
// Equal bounds make rand2 predictable enough to list.
INSTANTIATE_TEST_SUITE_P(
    vectors_and_functions, expression_value,
    ::testing::Values(expression_case{"vec3(1, 2, 3) * 2", 2, 4, 6, 0},
                      expression_case{"vec4(1, 2, 3, 4) - vec4(1, 1, 1, 1)", 0, 1, 2, 3},
                      expression_case{"vec2(1, 2) + vec2(x, y)", 4, 0, 0, 0},
                      expression_case{"length(vec2(3, 4))", 5, 0, 0, 0},
                      expression_case{"length(vec2(3, 4)) + 1", 6, 0, 0, 0},
                      expression_case{"normalize(vec3(0, 0, 0))", 1, 0, 0, 0},
                      expression_case{"normalize(vec2(0, 5))", 0, 1, 0, 0},
                      expression_case{"normalize(vec4(0, 0, 0, 2))", 0, 0, 0, 1},
                      expression_case{"length4(1, 1, 1, 1)", 2, 0, 0, 0},
                      expression_case{"atan2(1, 0)", 1.5707964f, 0, 0, 0},
                      expression_case{"min(x, y) + max(1, 2)", 0, 0, 0, 0},
                      expression_case{"clamp(5, 0, 2)", 2, 0, 0, 0}, expression_case{"lerp(2, 4, 0.25)", 2.5f, 0, 0, 0},
                      expression_case{"fract(-1.25)", -0.25f, 0, 0, 0}, expression_case{"mod(7, 3)", 1, 0, 0, 0},
                      expression_case{"floor(1.5) + ceil(1.5)", 3, 0, 0, 0},
                      expression_case{"sqrt(abs(-16))", 4, 0, 0, 0},
                      expression_case{"cos(0) + tan(0) + sin(pi / 2)", 2, 0, 0, 0},
                      expression_case{"vec3(1, 2, 3) / 2", 1, 2, 1.5f, 0},
                      expression_case{"rand2(5, 5)", 5, 0, 0, 0}));

TEST(math_expression, refuses_bad_texts_and_then_gives_zero)
{
    const char *bad[] = {
        "2 * vec3(1, 2, 3)", // the scalar must be on the right
        "vec2(1, 2) + 1",    // sizes differ
        "foo(1)",            // not a built-in
        "1 + 2)",            // right mark without a left mark
        "1 $ 2",             // outside the grammar
        "",                  // nothing left
        "+",                 // missing operands
        "length(2)",         // no sized form for a single float
        "clamp(1, 2)",       // missing operand
    };
    for (const char *text : bad) {
        math_expression e;
        // A good text goes first, so that a refused one has something to replace: if the earlier
        // program or result survived the failure, calculate would give 2 instead of zeros.
        ASSERT_TRUE(e.parse("1 + 1"));
        EXPECT_FALSE(e.parse(text)) << text;
        EXPECT_TRUE(e.program.empty()) << text;
        const zuk_math::vec4 v = e.calculate();
        EXPECT_EQ(v, zuk_math::vec4(0, 0, 0, 0)) << text;
    }
    math_expression e;
    EXPECT_FALSE(e.parse(nullptr));
    EXPECT_EQ(e.calculate(), zuk_math::vec4(0, 0, 0, 0));
}

TEST(math_expression, variables_keep_their_indexes_across_parses)
{
    math_expression e;
    // Looking up an unknown name gives -1 and does not add it; otherwise "a" would not be the
    // first name the parse below meets.
    EXPECT_EQ(e.get_var_idx("a"), -1);
    EXPECT_EQ(e.add_var(nullptr), -1);
    EXPECT_EQ(e.get_var_idx(nullptr), -1);
    ASSERT_TRUE(e.parse("a + .5"));
    // ".5" is a name, not a number.
    EXPECT_EQ(e.get_var_idx("a"), 0);
    EXPECT_EQ(e.get_var_idx(".5"), 1);
    e.set_var(".5", 10);
    e.set_var("a", 1);
    // Both names are variables, so the sum is 1 + 10 = 11; read as a number, ".5" would give 1.5.
    EXPECT_EQ(e.calculate().x, 11);

    ASSERT_TRUE(e.parse("b * 2 + a"));
    EXPECT_EQ(e.get_var_idx("a"), 0);
    // "b" comes first in this text but gets index 2, because "a" and ".5" keep 0 and 1 from the
    // previous parse. An index a caller has stored thus stays valid when the expression is
    // replaced.
    EXPECT_EQ(e.get_var_idx("b"), 2);
    e.set_var("b", 4);
    // 4 * 2 + 1 = 9: "a" was not set again, so its value outlives the parse as well as its index.
    EXPECT_EQ(e.calculate().x, 9);
    // A variable the expression does not use is harmless.
    e.set_var("unused", 7);
    EXPECT_EQ(e.calculate().x, 9);
}

TEST(math_expression, programs_are_typed_with_sized_opcodes)
{
    math_expression e;
    ASSERT_TRUE(e.parse("vec3(x, 1, 2) + vec3(1, 1, 1) * 2"));
    ASSERT_GE(e.program.size(), 2u);
    // An opcode for vectors is the base opcode plus the number of components, here 3. Operators
    // follow their operands, so the addition, which is applied last, ends the program.
    EXPECT_EQ(e.program.back(), math_expression::op_add + 3);
    EXPECT_NE(std::find(e.program.begin(), e.program.end(), math_expression::op_mul + 3), e.program.end());
    // The deepest point comes just before the multiplication: three floats of the left vector,
    // three of the right one and the scalar 2 make seven.
    EXPECT_EQ(e.stack.size(), 8u); // seven floats deep, plus the spare slot

    ASSERT_TRUE(e.parse("42"));
    // A lone constant needs no program, yet it evaluates to 42. An empty program is therefore no
    // sign of failure; the result of parse is what tells.
    EXPECT_TRUE(e.program.empty());
    EXPECT_EQ(e.calculate().x, 42);
}

TEST(math_expression, rand_uses_the_game_sequence)
{
    math_expression e;
    ASSERT_TRUE(e.parse("rand()"));
    // Seeding comes after the parse, right before the first calculate, so that the value in a
    // comes from the first number of the sequence. Each calculate draws again, which is why a and
    // b differ.
    platform::srand15(7);
    const float a = e.calculate().x;
    const float b = e.calculate().x;
    platform::srand15(7);
    const int first = platform::rand15();
    // Dividing by 32768 maps a draw into the range from 0 up to but not including 1, the range the
    // loop below checks.
    EXPECT_FLOAT_EQ(a, static_cast<float>(first) / 32768.0f);
    EXPECT_NE(a, b);
    for (int n = 0; n < 200; ++n) {
        const float r = e.calculate().x;
        EXPECT_GE(r, 0.0f);
        EXPECT_LT(r, 1.0f);
    }
    ASSERT_TRUE(e.parse("rand2(10, 20)"));
    for (int n = 0; n < 50; ++n) {
        const float r = e.calculate().x;
        EXPECT_GE(r, 10.0f);
        EXPECT_LT(r, 20.0f);
    }
}

// Calls and brackets nest up to the limit, calls matched to their brackets however deep; one
// bracket more is refused with a line.
TEST(math_expression, nesting_stops_at_its_limit_with_a_line)
{
    // Puts depth copies of open before inner and as many right brackets after it. The text
    // balances if open holds exactly one left bracket.
    const auto nested = [](int depth, const std::string &open, const std::string &inner) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += inner;
        for (int i = 0; i < depth; ++i)
            text += ")";
        return text;
    };
    test_support::capture_log log;
    math_expression e;
    // Exactly at the limit, and still accepted: the innermost abs turns -3 into 3 and the others
    // leave it so.
    ASSERT_TRUE(e.parse(nested(math_expression::max_nesting, "abs(", "-x").c_str()));
    e.set_var("x", 3);
    EXPECT_EQ(e.calculate().x, 3);
    // The inner text nests two levels itself, vec2( and min(, so two fewer outer brackets bring
    // the total exactly to the limit. The value is (1, 4) + (3, 1) = (4, 5).
    ASSERT_TRUE(e.parse(nested(math_expression::max_nesting - 2, "(", "vec2(min(1, 2), max(3, 4)) + vec2(x, 1)").c_str()));
    EXPECT_EQ(e.calculate(), zuk_math::vec4(4, 5, 0, 0));
    // Groups side by side: each call closes its own.
    ASSERT_TRUE(e.parse("lerp(0, 10, min(0.5, 1)) * max(2, 1) - sin(0)"));
    // min gives 0.5, lerp 5, times max 2 is 10, minus sin(0) leaves 10.
    EXPECT_EQ(e.calculate().x, 10);
    EXPECT_EQ(log.text(), "");

    // Calls and plain brackets share one limit. The log is compared whole, so even 20000 levels
    // must produce a single line.
    for (const std::string &text : {nested(math_expression::max_nesting + 1, "sin(", "1"),
                                    nested(math_expression::max_nesting + 1, "(", "1"),
                                    nested(20000, "sin(", "1")}) {
        log.clear();
        EXPECT_FALSE(e.parse(text.c_str()));
        EXPECT_TRUE(e.program.empty());
        EXPECT_EQ(log.text(), "math expression: brackets nested deeper than 256\n");
    }
    // Closed brackets give their depth back.
    ASSERT_TRUE(e.parse((nested(math_expression::max_nesting, "(", "1") + " + " +
                         nested(math_expression::max_nesting, "(", "2")).c_str()));
    // Each operand reaches the full limit by itself; had the first kept its depth, the second
    // would be refused. The sum is 1 + 2 = 3.
    EXPECT_EQ(e.calculate().x, 3);
}

// Names are found by hash: many variables keep their own indexes, and a copy finds them too.
TEST(math_expression, many_variables_keep_their_indexes)
{
    // Names appear in the order of their numbers, so the index expected for each is the number in
    // its name.
    std::string text = "v0";
    for (int i = 1; i < 16000; ++i)
        text += " + v" + std::to_string(i);
    math_expression e;
    ASSERT_TRUE(e.parse(text.c_str()));
    ASSERT_EQ(e.var_names.size(), 16000u);
    for (int i = 0; i < 16000; i += 997)
        EXPECT_EQ(e.get_var_idx(("v" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(e.get_var_idx("v16000"), -1);
    math_expression copy = e;
    copy.set_var("v15999", 2);
    copy.set_var("v1", 3);
    // Variables that were not set count as 0, so the 16000 terms add up to 2 + 3 = 5.
    EXPECT_EQ(copy.calculate().x, 5);
    EXPECT_EQ(copy.add_var("w"), 16000);
}

// Inside a load the text's bytes are its work: a parse past the load's limit fails.
TEST(math_expression, parsing_is_work_of_the_load)
{
    test_support::capture_log log;
    // Blanks add bytes to read but nothing to the program, so the size of the text is what is
    // measured.
    const std::string text(size_t(1) << 20, ' ');
    math_expression e;
    zuk_memory::load_budget load("expressions", 0);
    // 15 texts of 1 MiB and a byte fit the 16 MiB of a load handed nothing; the 16th does not.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(e.parse((text + "1").c_str())) << i;
    // Sixteen texts of 1048577 bytes make 16777232, which is 16 past the limit. The load is not
    // passed to parse; being open is enough for the bytes to count.
    EXPECT_FALSE(e.parse((text + "1").c_str()));
    EXPECT_EQ(log.text(), "expressions: the load reached its limit of 16777216 bytes; the rest is left out\n");
}

} // namespace
