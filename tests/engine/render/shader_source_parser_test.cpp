/*
 * Checks how the parser strips comments, scans uniform declarations and renames whole words in
 * shader text. Construction already removes the comments from the public text; replace_variable
 * edits what is left, and parse_uniforms scans it into a list read through uniforms_count and
 * get_uniform, with a failure described in error. The matrix test calls convert_matrices before
 * the scan and then finds the engine matrices ahead of the declared uniforms.
 */
#include "engine/render/shader_source_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace zuk_render {
namespace {

using entry = shader_source_parser::uniform_entry;

struct scan_case {
    const char *what;
    const char *text;
    bool complete;
    // Expected list in source order; for an incomplete scan it holds what was read before the
    // stop.
    std::vector<entry> uniforms;
};

TEST(shader_source_parser, scans_uniform_declarations)
{
    // A name without brackets has array size 1, while lights[4] gives 4. A bad declaration ends
    // the scan but keeps the earlier entries: float a, int b, vec4 c yields just a, and false.
    // Comments are gone before the scan, which is why an unclosed block comment still returns
    // true.
    const scan_case cases[] = {
        {"array", "uniform vec3 lights[4];", true, {{uniform_type::vec3, "lights", 4}}},
        {"every type", "uniform float f; uniform vec2 a; uniform vec4 b; uniform mat2 m2; uniform mat3 m3;"
                       "uniform mat4 m; uniform sampler2D s; uniform samplerCube c;",
         true,
         {{uniform_type::float1, "f", 1}, {uniform_type::vec2, "a", 1}, {uniform_type::vec4, "b", 1},
          {uniform_type::mat2, "m2", 1}, {uniform_type::mat3, "m3", 1}, {uniform_type::mat4, "m", 1},
          {uniform_type::sampler2d, "s", 1}, {uniform_type::sampler_cube, "c", 1}}},
        {"line comment hides a declaration", "uniform sampler2D tex; // uniform vec4 hidden;\nvoid main(){}", true,
         {{uniform_type::sampler2d, "tex", 1}}},
        {"block comment", "uniform float a; /* uniform float b; */ uniform float c;", true,
         {{uniform_type::float1, "a", 1}, {uniform_type::float1, "c", 1}}},
        {"unsupported type stops the scan", "uniform float a; uniform int b; uniform vec4 c;", false,
         {{uniform_type::float1, "a", 1}}},
        {"vec1 is not a type", "uniform vec1 a;", false, {}},
        {"shadow sampler", "uniform sampler2DShadow s;", false, {}},
        {"zero array size", "uniform vec4 a[0]; uniform vec4 b;", false, {}},
        {"huge array size", "uniform vec4 a[99999999999];", false, {}},
        {"unclosed declaration", "uniform vec4 a", false, {}},
        {"unclosed after the name", "uniform vec4 a\n", false, {}},
        {"word at the end", "void main(){} uniform", false, {}},
        {"duplicates kept", "uniform float a; uniform float a;", true,
         {{uniform_type::float1, "a", 1}, {uniform_type::float1, "a", 1}}},
        {"blanks and brackets", "uniform\tvec2\n  offsets [ 3 ] ;", true, {{uniform_type::vec2, "offsets", 3}}},
        {"unclosed block comment loses the rest", "uniform float a; /* uniform float b;", true,
         {{uniform_type::float1, "a", 1}}},
        {"nothing", "", true, {}},
    };
    for (const scan_case &c : cases) {
        shader_source_parser parser(c.text);
        EXPECT_EQ(parser.parse_uniforms(), c.complete) << c.what;
        // Ends the test on a wrong count, since the loop below indexes both lists together.
        ASSERT_EQ(parser.uniforms_count(), static_cast<int>(c.uniforms.size())) << c.what;
        for (std::size_t i = 0; i < c.uniforms.size(); ++i) {
            const entry got = parser.get_uniform(static_cast<int>(i));
            EXPECT_EQ(got.type, c.uniforms[i].type) << c.what << " #" << i;
            EXPECT_EQ(got.name, c.uniforms[i].name) << c.what << " #" << i;
            EXPECT_EQ(got.array_size, c.uniforms[i].array_size) << c.what << " #" << i;
        }
    }
}

TEST(shader_source_parser, unclosed_declaration_reports_the_error)
{
    // The line break does not end the declaration: the scan meets void where it needs the
    // semicolon.
    shader_source_parser parser("uniform vec4 a\nvoid main() {}");
    EXPECT_FALSE(parser.parse_uniforms());
    EXPECT_EQ(parser.error, "unclosed ; on variable declaration\n");
    // Nothing was stored, so index 0 is already out of range and yields type invalid; -1 yields an
    // empty name.
    EXPECT_EQ(parser.get_uniform(0).type, uniform_type::invalid);
    EXPECT_EQ(parser.get_uniform(-1).name, "");
}

TEST(shader_source_parser, engine_matrices_are_listed_first_and_only_as_whole_words)
{
    // Two names count here: gl_ModelViewProjectionMatrix, and gl_ProjectionMatrix, whose word ends
    // at the bracket. The my_ prefix and the trailing 2 make the other two different words.
    shader_source_parser parser("uniform vec4 c;\nvoid main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;"
                                " vec4 p = gl_ProjectionMatrix[0] + my_gl_ModelViewMatrix + gl_ModelViewMatrix2; }");
    EXPECT_TRUE(parser.convert_matrices("_zuk_"));
    EXPECT_TRUE(parser.convert_matrices("_zuk_")); // again: overwritten in place
    EXPECT_TRUE(parser.parse_uniforms());
    // Two matrices plus c: the repeated conversion must not list the matrices twice.
    ASSERT_EQ(parser.uniforms_count(), 3);
    EXPECT_EQ(parser.get_uniform(0).name, "_zuk_ModelViewProjectionMatrix");
    EXPECT_EQ(parser.get_uniform(0).type, uniform_type::mat4);
    EXPECT_EQ(parser.get_uniform(1).name, "_zuk_ProjectionMatrix");
    EXPECT_EQ(parser.get_uniform(2).name, "c");
    EXPECT_FALSE(parser.convert_matrices(nullptr));
}

TEST(shader_source_parser, replaces_and_finds_whole_words_only)
{
    shader_source_parser parser("int x = gl_InstanceID + my_gl_InstanceID + gl_InstanceID2 + gl_InstanceID;");
    EXPECT_TRUE(parser.find_variable("gl_InstanceID"));
    EXPECT_FALSE(parser.find_variable("gl_Instance"));
    EXPECT_TRUE(parser.replace_variable("gl_InstanceID", "gl_InstanceIDARB"));
    EXPECT_EQ(parser.text, "int x = gl_InstanceIDARB + my_gl_InstanceID + gl_InstanceID2 + gl_InstanceIDARB;");
    // The replacement contains the name: the search goes on behind it.
    shader_source_parser grow("a a");
    // The first a becomes "a a", the search resumes at the old second a, and that grows too,
    // giving four. Searching the inserted text again would find an a forever.
    EXPECT_TRUE(grow.replace_variable("a", "a a"));
    EXPECT_EQ(grow.text, "a a a a");
    EXPECT_FALSE(grow.replace_variable("b", "c"));
    EXPECT_FALSE(grow.replace_variable("", "c"));
    EXPECT_FALSE(grow.replace_variable(nullptr, "c"));
    EXPECT_FALSE(grow.replace_variable("a", nullptr));
    EXPECT_FALSE(grow.find_variable(nullptr));
}

TEST(shader_source_parser, removes_comments_of_both_kinds)
{
    // The line comment ends before \r\n, so the line ending stays. The block comment takes its
    // inner newline along and leaves nothing in its place.
    EXPECT_EQ(shader_source_parser("a // one\r\nb /* two\n */c // end").text, "a \r\nb c ");
    EXPECT_EQ(shader_source_parser("x /* never closed").text, "x ");
    EXPECT_EQ(shader_source_parser(nullptr).text, "");
}

} // namespace
} // namespace zuk_render
