/*
 * Scans GLSL text by plain string search, without a grammar. The constructor strips comments
 * first, so later searches do not meet commented-out words, and the other methods all work on that
 * one text. convert_matrices and parse_uniforms add to the same list, so the order in which they
 * are called decides the uniform indices. replace_variable rewrites the text and so changes what
 * later calls find, but leaves entries already listed alone.
 */
#include "engine/render/shader_source_parser.h"

#include "engine/formats/comments.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace zuk_render {

namespace {

// The cast keeps isalnum defined for bytes that are negative where char is signed.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Position of the next whole-word occurrence of name at or after from, or npos.
std::size_t find_word(const std::string &text, const std::string &name, std::size_t from)
{
    // A rejected hit moves the search on by one character. Looking for "tc" in "tc0 tc", the hit
    // at 0 fails because '0' follows it, and the search goes on from 1 to return 4.
    while ((from = text.find(name, from)) != std::string::npos) {
        const bool clear_before = from == 0 || !is_word_char(text[from - 1]);
        const std::size_t end = from + name.size();
        const bool clear_after = end >= text.size() || !is_word_char(text[end]);
        if (clear_before && clear_after)
            return from;
        ++from;
    }
    return std::string::npos;
}

// Far above any real uniform array; keeps the value slots of a shader small.
constexpr long max_array_size = 4096;

// Space, tab, line breaks and the other control characters count as blank. Without the cast, bytes
// from 0x80 up would count too where char is signed.
bool is_blank(char c) { return static_cast<unsigned char>(c) < '!'; }

// vec2..vec4 / mat2..mat4 by the fourth character, and the three plain names.
bool parse_type(const std::string &type, uniform_type &out)
{
    if (type.size() == 4 && (type.compare(0, 3, "vec") == 0 || type.compare(0, 3, "mat") == 0)) {
        const char n = type[3];
        if (n < '2' || n > '4')
            return false;
        // Relies on the sizes 2, 3 and 4 of each family being consecutive in uniform_type: "vec3"
        // gives '3' - '2' = 1, one past vec2.
        const int base = type[0] == 'v' ? static_cast<int>(uniform_type::vec2) : static_cast<int>(uniform_type::mat2);
        out = static_cast<uniform_type>(base + (n - '2'));
        return true;
    }
    if (type == "float")
        out = uniform_type::float1;
    else if (type == "sampler2D")
        out = uniform_type::sampler2d;
    else if (type == "samplerCube")
        out = uniform_type::sampler_cube;
    else
        return false;
    return true;
}

} // namespace

std::size_t shader_source_parser::first_of(char c, std::size_t from, std::size_t end) const
{
    // Only within [from, end): a search past a declaration's ";" would walk the rest of the
    // text once for every uniform.
    const void *found = from < end ? std::memchr(text.data() + from, c, end - from) : nullptr;
    // Absence is reported as end, so a caller only has to test the result against end.
    return found ? static_cast<std::size_t>(static_cast<const char *>(found) - text.data()) : end;
}

shader_source_parser::shader_source_parser(const char *source) : text(source ? source : "")
{
    zuk_formats::remove_comments(text);
}

void shader_source_parser::add_uniform(const uniform_entry &entry)
{
    // A name already listed is overwritten in place and keeps its index, so repeating
    // convert_matrices with the same prefix does not lengthen the list.
    for (uniform_entry &existing : uniforms) {
        if (existing.name == entry.name) {
            existing = entry;
            return;
        }
    }
    uniforms.push_back(entry);
}

bool shader_source_parser::convert_matrices(const char *matrix_prefix)
{
    if (!matrix_prefix)
        return false;
    static const char *const names[] = {"gl_ModelViewMatrix", "gl_ModelViewProjectionMatrix", "gl_ProjectionMatrix"};
    for (const char *name : names) {
        // Whole-word matching keeps gl_ProjectionMatrixInverse from counting as
        // gl_ProjectionMatrix. Skipping three characters drops "gl_", so the prefix "_zuk_" gives
        // "_zuk_ProjectionMatrix". Entries follow the order of the table, not that of the text.
        if (find_word(text, name, 0) != std::string::npos)
            add_uniform({uniform_type::mat4, std::string(matrix_prefix) + (name + 3), 1});
    }
    return true;
}

bool shader_source_parser::parse_uniforms()
{
    const std::size_t size = text.size();
    std::size_t pos = 0;
    // For "uniform vec4 tint[3];" one pass takes the type vec4, the name tint and the size 3, then
    // resumes after the semicolon. A false return keeps the uniforms appended before the failure.
    while ((pos = text.find("uniform", pos)) != std::string::npos) {
        // Skip the word and the one character after it, then blanks.
        std::size_t p = pos + 7 + 1;
        while (p < size && is_blank(text[p]))
            ++p;
        if (p >= size)
            return false;
        const std::size_t type_start = p;
        while (p < size && !is_blank(text[p]))
            ++p;
        if (p >= size)
            return false;
        const std::string type = text.substr(type_start, p - type_start);
        while (p < size && is_blank(text[p]))
            ++p;
        if (p >= size)
            return false;
        const std::size_t name_start = p;
        // The name also ends at ';' or '[', so no blank is needed before either.
        while (p < size && !is_blank(text[p]) && text[p] != ';' && text[p] != '[')
            ++p;
        if (p >= size)
            return false;
        const std::string name = text.substr(name_start, p - name_start);

        // The semicolon is found first because it bounds the bracket search: in "uniform float a;
        // uniform vec4 b[2];" the bracket of b must not give a its size.
        const std::size_t end = text.find(';', p);
        if (end == std::string::npos) {
            error += "unclosed ; on variable declaration\n";
            return false;
        }
        int array_size = 1;
        const std::size_t bracket = first_of('[', p, end);
        if (bracket < end) {
            long value = 0;
            std::size_t d = bracket + 1;
            while (d < end && is_blank(text[d]))
                ++d;
            // Testing the limit before each digit stops the value at 40969 at most, so a long run
            // of digits cannot overflow it.
            while (d < end && text[d] >= '0' && text[d] <= '9' && value <= max_array_size)
                value = value * 10 + (text[d++] - '0');
            // Without a leading digit, as with a named constant for the size, value stays 0 and is
            // refused just like [0].
            if (value < 1)
                return false;
            if (value > max_array_size) {
                error += "uniform array too large: " + name + "\n";
                return false;
            }
            array_size = static_cast<int>(value);
        }
        uniform_type parsed;
        if (!parse_type(type, parsed))
            return false;
        uniforms.push_back({parsed, name, array_size});
        pos = end + 1;
    }
    return true;
}

shader_source_parser::uniform_entry shader_source_parser::get_uniform(int index) const
{
    if (index < 0 || index >= static_cast<int>(uniforms.size()))
        return {uniform_type::invalid, "", 0};
    return uniforms[static_cast<std::size_t>(index)];
}

bool shader_source_parser::replace_variable(const char *name, const char *replacement)
{
    // An empty name has no length to step over, so the loop below could find the same position
    // forever.
    if (!name || !*name || !replacement)
        return false;
    const std::string from(name);
    // Built anew in one pass: replacing in place moves the rest of the text at every
    // occurrence.
    std::string replaced;
    std::size_t copied = 0;
    // Matches are sought in the old text, so a replacement that contains the name is not replaced
    // again. copied marks the end of the last match; the text between matches is carried over
    // unchanged.
    for (std::size_t pos = find_word(text, from, 0); pos != std::string::npos;
         pos = find_word(text, from, pos + from.size())) {
        replaced.append(text, copied, pos - copied).append(replacement);
        copied = pos + from.size();
    }
    // A match has at least one character, so copied can be 0 only when nothing matched, and the
    // text is left as it was.
    if (copied == 0)
        return false;
    replaced.append(text, copied, std::string::npos);
    text = std::move(replaced);
    return true;
}

bool shader_source_parser::find_variable(const char *name) const
{
    if (!name || !*name)
        return false;
    return find_word(text, name, 0) != std::string::npos;
}

} // namespace zuk_render
