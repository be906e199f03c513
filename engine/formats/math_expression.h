#pragma once
// A short arithmetic expression over named float variables, compiled once into a
// postfix program and evaluated many times after the caller has set the variables.
// Values have 1 to 4 components; "+" and "-" need equal sizes, "*" takes a scalar on
// the right; vec2/vec3/vec4 group components. Used by shader and post-process
// descriptions (procedural uniforms, target sizes, procedural textures).

#include "engine/math/vec4.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zuk_formats {

class math_expression {
public:
    // Compiles text in time linear in its length; false (and an empty program) for null text
    // or any error. Logs only brackets nested deeper than max_nesting. Inside a load the
    // text's bytes count as its work.
    bool parse(const char *text);
    static constexpr int max_nesting = 256;
    // Runs the program; the last up to four floats left become x, y, z, w in push
    // order. (0, 0, 0, 0) before a successful parse.
    zuk_math::vec4 calculate();

    // Index of a variable; -1 when absent or for null.
    int get_var_idx(const char *name) const;
    // Index of a variable, created with value 0 when absent; -1 for null.
    int add_var(const char *name);
    // Sets a variable, creating it when absent.
    void set_var(const char *name, float value);

    struct constant {
        std::string name;
        float value;
    };
    std::vector<constant> constants;
    std::vector<float> var_values;
    std::vector<std::string> var_names; // indexes stay fixed for the object's life
    // Name -> index of var_names: a text of many names is compiled in linear time.
    struct name_hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, int, name_hash, std::equal_to<>> var_index;
    std::vector<int> program;           // opcode words, each followed by its argument when it takes one
    std::vector<float> stack;           // slot 0 is a spare below the first value
    int top = 0;

    // Opcodes of the program.
    enum : int {
        op_sub = 0,      // generic; 1..4 sized
        op_add = 5,      // generic; 6..9 sized
        op_mul = 10,     // generic; 11..14 sized (vector times the scalar on top)
        op_div = 15,
        op_neg = 16,
        op_pow = 17,
        op_less = 18,
        op_greater = 19,
        op_less_equal = 20,
        op_greater_equal = 21,
        op_function = 22, // argument: function number 100..126
        op_constant = 100, // argument: the float's bits
        op_variable = 101, // argument: variable index
    };
};

} // namespace zuk_formats
