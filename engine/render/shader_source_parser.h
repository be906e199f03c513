#pragma once
// Reads what a GLSL text declares without asking GL: strips comments, lists the
// fixed-function matrices it uses and its uniform declarations in text order, and
// renames or finds whole identifiers. Both shader-accepting back ends use it, so
// that uniform indices agree before and after the program is compiled.

#include "engine/render/render_api_interface.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zuk_render {

class shader_source_parser {
public:
    struct uniform_entry {
        uniform_type type = uniform_type::invalid;
        std::string name;
        int array_size = 0;
    };

    // Copies the text (null counts as empty) and removes its comments.
    explicit shader_source_parser(const char *text);

    // Lists the engine matrices the text uses, as mat4 uniforms named prefix + name without "gl_".
    bool convert_matrices(const char *prefix);
    // Appends the declared uniforms; true when the whole text was scanned.
    bool parse_uniforms();
    // {invalid, "", 0} for an index out of range.
    uniform_entry get_uniform(int index) const;
    int uniforms_count() const { return static_cast<int>(uniforms.size()); }
    // Replaces every whole-word occurrence; true when any was replaced.
    bool replace_variable(const char *name, const char *replacement);
    bool find_variable(const char *name) const;

    // The text without comments (after any replacements).
    std::string text;
    std::string prefix = "_zuk_";
    std::string error;
    std::vector<uniform_entry> uniforms;

private:
    void add_uniform(const uniform_entry &entry);
    // Position of the first `c` in [from, end) of the text; `end` when there is none.
    std::size_t first_of(char c, std::size_t from, std::size_t end) const;
};

} // namespace zuk_render
