/*
 * Turns an expression text into a flat program of integer words and runs it on a float stack.
 * Parsing goes through tokens, bracket marking, postfix ordering and a typing pass that picks
 * sized opcodes and measures the stack, so evaluation needs no bounds checks on the stack. The
 * compiled program and its stack are kept in the object, and calculate() overwrites that stack on
 * each run, so one object must not be evaluated by two threads at once. Variables are held by
 * index, and their names and values outlive a parse, even a failed one. A parse has to succeed
 * before calculate() gives anything but zeros.
 */
#include "engine/formats/math_expression.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "platform/random.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <locale>
#include <mutex>
#include <sstream>

namespace zuk_formats {

namespace {

// These numbers are stored in the program as arguments of op_function. Their order carries
// meaning: the length and normalize groups must stay consecutive by size, because typing and
// evaluation compute sizes by subtraction, for example fn_length3 - fn_length2 + 2 = 3. The values
// 100 and 101 equal op_constant and op_variable, which does no harm because the argument word is
// consumed together with its opcode.
enum function : int {
    fn_sin = 100,
    fn_cos,
    fn_tan,
    fn_atan2,
    fn_sqrt,
    fn_abs,
    fn_rand,
    fn_rand2,
    fn_min,
    fn_max,
    fn_floor,
    fn_ceil,
    fn_fract,
    fn_mod,
    fn_clamp,
    fn_lerp,
    fn_length,
    fn_length2,
    fn_length3,
    fn_length4,
    fn_normalize,
    fn_normalize2,
    fn_normalize3,
    fn_normalize4,
    fn_vec2,
    fn_vec3,
    fn_vec4,
};

// Entry i names function fn_sin + i, so the table must follow the enum's order.
const char *const function_names[] = {"sin",   "cos",    "tan",     "atan2",   "sqrt",       "abs",        "rand",
                                       "rand2", "min",    "max",     "floor",   "ceil",       "fract",      "mod",
                                       "clamp", "lerp",   "length",  "length2", "length3",    "length4",    "normalize",
                                       "normalize2", "normalize3", "normalize4", "vec2", "vec3", "vec4"};
// Catches a missing or extra name, but not two names swapped.
static_assert(sizeof(function_names) / sizeof(function_names[0]) == fn_vec4 - fn_sin + 1);

// The match is exact and case-sensitive; -1 means unknown, which cannot clash with a function
// number since those start at 100.
int find_function(const std::string &name)
{
    for (int i = 0; i <= fn_vec4 - fn_sin; ++i)
        if (name == function_names[i])
            return fn_sin + i;
    return -1;
}

// left and right are grouping marks rather than single characters. The tokenizer emits a minus as
// op; neg appears only in the marking pass, once the neighbours are known.
enum class kind { left, right, op, neg, func, constant, variable };

// An operator holds its generic opcode in value here; the typing pass adds the operand size to it.
struct token {
    kind k;
    int value = 0;   // opcode, function number or variable index
    float number = 0; // constants
};

bool is_operand_start(const token &t)
{
    return t.k == kind::func || t.k == kind::constant || t.k == kind::variable || t.k == kind::left;
}
// A function token is not an end: the value of a call ends at its closing right mark.
bool is_operand_end(const token &t) { return t.k == kind::constant || t.k == kind::variable || t.k == kind::right; }

// Higher binds tighter. Negation stands above power, so -2^2 is (-2)^2 = 4. Comparisons come last,
// so a+1<b compares the sum. Left marks are not passed in, as the ordering loop stops at them.
int precedence(const token &t)
{
    if (t.k == kind::func)
        return 6;
    if (t.k == kind::neg)
        return 5;
    switch (t.value) {
    case math_expression::op_pow:
        return 4;
    case math_expression::op_mul:
    case math_expression::op_div:
        return 3;
    case math_expression::op_add:
    case math_expression::op_sub:
        return 2;
    default:
        return 1;
    }
}

// Plain ASCII ranges keep the result independent of the C locale, unlike isalpha.
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// For a draw of 0 to 32767 the result lies in [0, 1); the largest, 32767/32768, is exact in a
// float and still below 1.
float random_unit() { return static_cast<float>(platform::rand15()) * (1.0f / 32768.0f); }

// Seeding once per process matters because the seed has only the clock's resolution: reseeding at
// each parse would restart the same sequence for expressions parsed within one second.
void seed_random_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        platform::srand15(static_cast<unsigned>(std::time(nullptr)));
        platform::rand15();
    });
}

} // namespace

int math_expression::get_var_idx(const char *name) const
{
    // Building a string_view from null is undefined, so null is turned away first.
    if (!name)
        return -1;
    // The transparent hash lets the lookup run on a view, without building a string for each
    // query.
    const auto found = var_index.find(std::string_view(name));
    return found == var_index.end() ? -1 : found->second;
}

int math_expression::add_var(const char *name)
{
    if (!name)
        return -1;
    const int index = get_var_idx(name);
    if (index >= 0)
        return index;
    // The new index is the position in both var_names and var_values, so the two must grow
    // together; compiled programs store this index.
    const int added = static_cast<int>(var_names.size());
    var_names.emplace_back(name);
    var_values.push_back(0.0f);
    var_index.emplace(var_names.back(), added);
    return added;
}

void math_expression::set_var(const char *name, float value)
{
    const int index = add_var(name);
    // A null name yields -1 and the call does nothing.
    if (index >= 0)
        var_values[static_cast<size_t>(index)] = value;
}

bool math_expression::parse(const char *text)
{
    seed_random_once();
    // Clearing both program and stack up front means that any later failure leaves calculate()
    // returning zeros rather than an earlier expression's value.
    program.clear();
    stack.clear();
    top = 0;
    // The constants are reset on each parse, so entries a caller added before are gone by the time
    // names are looked up.
    constants.clear();
    constants.push_back({"pi", 3.1415927f});
    if (!text)
        return false;
    // Every step below is linear in the text: its bytes are the work a load is charged.
    if (!zuk_memory::load_budget::charge_work(std::char_traits<char>::length(text)))
        return false;

    // Tokens. "(" is two left marks and ")" two right marks, so that "," (right, left)
    // makes each argument of a call a group of its own.
    std::vector<token> tokens;
    int nesting = 0;
    for (const char *p = text; *p;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The unsigned value matters: where char is signed, bytes from 128 up would otherwise look
        // negative. Blanks, control bytes and non-ASCII bytes are skipped, but they do end a
        // number or name.
        if (c <= 32 || c >= 128) {
            ++p;
        } else if (c == '(') {
            if (++nesting > max_nesting) {
                zuk_log::get_log() << "math expression: brackets nested deeper than " << max_nesting << "\n";
                return false;
            }
            tokens.push_back({kind::left});
            tokens.push_back({kind::left});
            ++p;
        } else if (c == ')') {
            // Stops at zero, so a surplus ")" does not lower the count for later brackets; the
            // ordering pass rejects the surplus itself.
            nesting -= nesting > 0;
            tokens.push_back({kind::right});
            tokens.push_back({kind::right});
            ++p;
        } else if (c == ',') {
            tokens.push_back({kind::right});
            tokens.push_back({kind::left});
            ++p;
        } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^') {
            const int op = c == '+' ? op_add : c == '-' ? op_sub : c == '*' ? op_mul : c == '/' ? op_div : op_pow;
            tokens.push_back({kind::op, op});
            ++p;
        } else if (c == '<' || c == '>') {
            // Looking one byte ahead stays within the text, since p[1] is at worst the terminating
            // zero.
            const bool equal = p[1] == '=';
            const int op = c == '<' ? (equal ? op_less_equal : op_less) : (equal ? op_greater_equal : op_greater);
            tokens.push_back({kind::op, op});
            p += equal ? 2 : 1;
        } else if (is_digit(c)) {
            const char *start = p;
            // There is no exponent form: 1e3 splits into the number 1 and the name e3.
            while (is_digit(static_cast<unsigned char>(*p)) || *p == '.')
                ++p;
            std::istringstream in(std::string(start, p));
            // The classic locale keeps "." as the decimal point whatever locale the program has
            // set.
            in.imbue(std::locale::classic());
            in.exceptions(std::ios::badbit); // a refused allocation stops the load, never reads as 0
            float number = 0;
            // A digit run too large for a float fails the extraction and counts as 0.
            if (!(in >> number))
                number = 0;
            tokens.push_back({kind::constant, 0, number});
        } else if (is_letter(c) || c == '_' || c == '.') {
            const char *start = p;
            while (is_letter(static_cast<unsigned char>(*p)) || is_digit(static_cast<unsigned char>(*p)) || *p == '_' ||
                   *p == '.')
                ++p;
            const std::string name(start, p);
            // Only a bracket directly after the name makes a call; with a space between, as in
            // "sin (x)", the name is taken as a constant or variable.
            if (*p == '(') {
                const int fn = find_function(name);
                if (fn < 0)
                    return false;
                tokens.push_back({kind::func, fn});
                // p stays on the bracket, so the next round pushes its two left marks right behind
                // the function token. The matching below relies on that.
                continue;
            }
            bool is_constant = false;
            // Constants are searched before variables, so a variable called pi can be set but is
            // not reached from the text.
            for (const constant &k : constants)
                if (k.name == name) {
                    tokens.push_back({kind::constant, 0, k.value});
                    is_constant = true;
                    break;
                }
            if (!is_constant)
                tokens.push_back({kind::variable, add_var(name.c_str())});
        } else {
            return false;
        }
    }

    // Calls become groups of their own; "-" before an operand that follows no operand negates.
    // A call's group closes at the right mark that matches the first left mark after it (a
    // function is always followed by its bracket's two): one pass with a stack of open marks.
    std::vector<int> closes(tokens.size() + 1, 0);
    // Indexes of left marks not yet matched, innermost last.
    std::vector<size_t> open;
    for (size_t j = 0; j < tokens.size(); ++j) {
        if (tokens[j].k == kind::left) {
            open.push_back(j);
        } else if (tokens[j].k == kind::right && !open.empty()) {
            const size_t left = open.back();
            open.pop_back();
            // Only the outer of a call's two left marks has the function directly before it. In
            // atan2(a,b) the marks around a and b match each other, and the final right mark
            // matches the outer one, so that one closes the call.
            if (left > 0 && tokens[left - 1].k == kind::func)
                ++closes[j];
        }
    }
    std::vector<token> marked;
    // A token adds at most one extra mark, a left before a function or a right at a call's end, so
    // twice the token count is enough.
    marked.reserve(tokens.size() * 2);
    for (size_t i = 0; i < tokens.size(); ++i) {
        for (int n = 0; n < closes[i]; ++n)
            marked.push_back({kind::right});
        token t = tokens[i];
        if (t.k == kind::func)
            marked.push_back({kind::left});
        // The test looks at the marked list, where the closing marks are already in place. Thus
        // f(x)-1 and 3-2 subtract, while the minus in (-2), 2*-3 or after a comma negates.
        if (t.k == kind::op && t.value == op_sub && i + 1 < tokens.size() && is_operand_start(tokens[i + 1]) &&
            (marked.empty() || !is_operand_end(marked.back())))
            t.k = kind::neg;
        marked.push_back(t);
    }

    // Postfix order.
    std::vector<token> output, ops;
    for (const token &t : marked) {
        switch (t.k) {
        case kind::constant:
        case kind::variable:
            output.push_back(t);
            break;
        case kind::left:
            ops.push_back(t);
            break;
        case kind::right:
            // Moves the pending operators of the group to the output until its left mark is found.
            // For a call's own group this emits the function right after its arguments. Running
            // out of entries means a right mark without a partner, such as a comma outside
            // brackets.
            for (;;) {
                if (ops.empty())
                    return false;
                const token o = ops.back();
                ops.pop_back();
                if (o.k == kind::left)
                    break;
                output.push_back(o);
            }
            break;
        case kind::op:
        case kind::neg:
        case kind::func: {
            const int p = precedence(t);
            const bool right_associative = t.k == kind::op && t.value == op_pow;
            while (!ops.empty() && ops.back().k != kind::left) {
                const int q = precedence(ops.back());
                // On equal precedence the earlier operator goes out first, so 8-2-1 is (8-2)-1 =
                // 5. Power waits instead, so 2^3^2 is 2^(3^2) = 512.
                if (q > p || (q == p && !right_associative)) {
                    output.push_back(ops.back());
                    ops.pop_back();
                } else {
                    break;
                }
            }
            ops.push_back(t);
            break;
        }
        }
    }
    // Left marks still open are dropped here, so "(1+2" compiles to the same program as "(1+2)".
    while (!ops.empty()) {
        if (ops.back().k != kind::left)
            output.push_back(ops.back());
        ops.pop_back();
    }

    // Typing: run the program on component counts, one entry per float, each holding
    // the size of the value it belongs to; fixes the sized opcodes and the stack depth.
    std::vector<int> sizes;
    // The peak entry count; it sizes the evaluation stack, so additions to sizes must go through
    // push_entries.
    size_t deepest = 0;
    std::vector<int> code;
    auto push_entries = [&](int count, int size) {
        for (int n = 0; n < count; ++n)
            sizes.push_back(size);
        deepest = std::max(deepest, sizes.size());
    };
    // Refuses without changing sizes when too few entries are left. Callers that ignore the result
    // have already checked the count.
    auto pop_entries = [&](int count) -> bool {
        if (count < 0 || sizes.size() < static_cast<size_t>(count))
            return false;
        sizes.resize(sizes.size() - static_cast<size_t>(count));
        return true;
    };
    for (const token &t : output) {
        if (t.k == kind::constant) {
            code.push_back(op_constant);
            code.push_back(std::bit_cast<int>(t.number));
            push_entries(1, 1);
            continue;
        }
        if (t.k == kind::variable) {
            code.push_back(op_variable);
            code.push_back(t.value);
            push_entries(1, 1);
            continue;
        }
        if (t.k == kind::neg) {
            if (sizes.empty())
                return false;
            code.push_back(op_neg);
            continue;
        }
        if (t.k == kind::op) {
            if (sizes.empty())
                return false;
            // An entry's size can exceed the entries left, because some operations consume single
            // floats out of a vector. The counts are therefore checked before each index is
            // formed.
            const int n = sizes.back();
            if (t.value == op_add || t.value == op_sub) {
                if (sizes.size() < static_cast<size_t>(n) + 1)
                    return false;
                // Skips the n floats of the top value to reach the last float of the one below.
                // For two vec2 values sizes is 2,2,2,2, so n = m = 2 and the emitted word is
                // op_add + 2 = 7.
                const int m = sizes[sizes.size() - 1 - static_cast<size_t>(n)];
                if (n != m || sizes.size() < static_cast<size_t>(n + m))
                    return false;
                code.push_back(t.value + n);
                pop_entries(n);
            } else if (t.value == op_mul) {
                // The right operand must be a scalar: vec3(1,2,3)*2 compiles to op_mul + 3 = 13,
                // whereas 2*vec3(1,2,3) is rejected.
                if (n != 1 || sizes.size() < 2)
                    return false;
                const int m = sizes[sizes.size() - 2];
                if (m < 1 || m > 4 || sizes.size() < static_cast<size_t>(m) + 1)
                    return false;
                code.push_back(op_mul + m);
                pop_entries(1);
            } else {
                // "/", "^" and comparisons work on the top float and the one below it.
                if (sizes.size() < 2)
                    return false;
                code.push_back(t.value);
                pop_entries(1);
            }
            continue;
        }
        // Built-in functions.
        int fn = t.value;
        switch (fn) {
        case fn_sin:
        case fn_cos:
        case fn_tan:
        case fn_sqrt:
        case fn_abs:
        case fn_floor:
        case fn_ceil:
        case fn_fract:
            if (sizes.empty())
                return false;
            break;
        case fn_rand:
            push_entries(1, 1);
            break;
        case fn_atan2:
        case fn_rand2:
        case fn_min:
        case fn_max:
        case fn_mod:
            if (!pop_entries(2))
                return false;
            push_entries(1, 1);
            break;
        case fn_clamp:
        case fn_lerp:
            if (!pop_entries(3))
                return false;
            push_entries(1, 1);
            break;
        case fn_length:
        case fn_normalize: {
            // Only vectors have a sized form.
            if (sizes.empty())
                return false;
            const int n = sizes.back();
            if (n < 2 || n > 4 || sizes.size() < static_cast<size_t>(n))
                return false;
            // Turns the generic number into the sized one: length of a vec3 gives 116 + 2 = 118,
            // which is fn_length3. normalize leaves sizes alone, since its result has the same
            // shape.
            fn += n - 1;
            if (fn <= fn_length4) {
                pop_entries(n);
                push_entries(1, 1);
            }
            break;
        }
        case fn_length2:
        case fn_length3:
        case fn_length4:
            if (!pop_entries(fn - fn_length2 + 2))
                return false;
            push_entries(1, 1);
            break;
        case fn_normalize2:
        case fn_normalize3:
        case fn_normalize4:
        case fn_vec2:
        case fn_vec3:
        case fn_vec4: {
            // Pops n floats and pushes them back labelled as one value of size n. vec3(v, 1) with
            // a two-component v turns 2,2,1 into 3,3,3, so smaller vectors can be joined.
            const int n = (fn >= fn_vec2 ? fn - fn_vec2 : fn - fn_normalize2) + 2;
            if (!pop_entries(n))
                return false;
            push_entries(n, n);
            break;
        }
        default:
            return false;
        }
        code.push_back(op_function);
        code.push_back(fn);
    }
    if (sizes.empty())
        return false;

    // The opcode is checked as well, because a lone variable also takes two words but has to be
    // read afresh on each run.
    if (code.size() == 2 && code[0] == op_constant) {
        // A single constant needs no program.
        stack.assign(1, std::bit_cast<float>(code[1]));
        return true;
    }
    program = std::move(code);
    // One slot more than the peak, because values start at slot 1. For 1+2*3 the peak is three, so
    // four slots are allocated.
    stack.assign(deepest + 1, 0.0f);
    return true;
}

zuk_math::vec4 math_expression::calculate()
{
    // Reached with a one-slot stack for a lone constant, or an empty stack when nothing has been
    // compiled.
    if (program.empty())
        return stack.empty() ? zuk_math::vec4() : zuk_math::vec4(stack[0], 0, 0, 0);

    float *s = stack.data();
    // t is the index of the top value; 0 means the stack is empty.
    int t = 0;
    const size_t words = program.size();
    for (size_t pc = 0; pc < words; ++pc) {
        const int op = program[pc];
        switch (op) {
        case op_constant:
            s[++t] = std::bit_cast<float>(program[++pc]);
            break;
        case op_variable: {
            const int index = program[++pc];
            // The value vector is public and may have been changed since the parse, so an index
            // outside it reads as 0.
            s[++t] = index >= 0 && static_cast<size_t>(index) < var_values.size()
                         ? var_values[static_cast<size_t>(index)]
                         : 0.0f;
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4: {
            // With n = 2 and t = 4, slots 1 and 2 lose slots 3 and 4, and t falls to 2; the result
            // replaces the left operand.
            const int n = op - op_sub;
            for (int c = 0; c < n; ++c)
                s[t - 2 * n + 1 + c] -= s[t - n + 1 + c];
            t -= n;
            break;
        }
        case 6:
        case 7:
        case 8:
        case 9: {
            const int n = op - op_add;
            for (int c = 0; c < n; ++c)
                s[t - 2 * n + 1 + c] += s[t - n + 1 + c];
            t -= n;
            break;
        }
        case 11:
        case 12:
        case 13:
        case 14: {
            const int m = op - op_mul;
            // The scalar is copied and popped first, so that s[t - c] then walks the m vector
            // floats from the last back to the first.
            const float scalar = s[t--];
            for (int c = 0; c < m; ++c)
                s[t - c] *= scalar;
            break;
        }
        case op_div:
            s[t - 1] /= s[t];
            --t;
            break;
        case op_neg:
            s[t] = -s[t];
            break;
        case op_pow:
            s[t - 1] = std::pow(s[t - 1], s[t]);
            --t;
            break;
        case op_less:
            s[t - 1] = s[t - 1] < s[t] ? 1.0f : 0.0f;
            --t;
            break;
        case op_greater:
            s[t - 1] = s[t - 1] > s[t] ? 1.0f : 0.0f;
            --t;
            break;
        case op_less_equal:
            s[t - 1] = s[t - 1] <= s[t] ? 1.0f : 0.0f;
            --t;
            break;
        case op_greater_equal:
            s[t - 1] = s[t - 1] >= s[t] ? 1.0f : 0.0f;
            --t;
            break;
        case op_function: {
            const int fn = program[++pc];
            switch (fn) {
            case fn_sin: s[t] = std::sin(s[t]); break;
            case fn_cos: s[t] = std::cos(s[t]); break;
            case fn_tan: s[t] = std::tan(s[t]); break;
            case fn_sqrt: s[t] = std::sqrt(s[t]); break;
            case fn_abs: s[t] = std::fabs(s[t]); break;
            case fn_floor: s[t] = std::floor(s[t]); break;
            case fn_ceil: s[t] = std::ceil(s[t]); break;
            case fn_fract: {
                float whole;
                // modf truncates toward zero and the fraction keeps the sign: -1.25 gives -0.25.
                s[t] = std::modf(s[t], &whole);
                break;
            }
            case fn_atan2: s[t - 1] = std::atan2(s[t - 1], s[t]); --t; break;
            case fn_min: s[t - 1] = std::fmin(s[t - 1], s[t]); --t; break;
            case fn_max: s[t - 1] = std::fmax(s[t - 1], s[t]); --t; break;
            // fmod takes the sign of the left argument, so mod(-5, 3) is -2.
            case fn_mod: s[t - 1] = std::fmod(s[t - 1], s[t]); --t; break;
            case fn_rand: s[++t] = random_unit(); break;
            case fn_rand2: s[t - 1] = s[t - 1] + (s[t] - s[t - 1]) * random_unit(); --t; break;
            // Arguments are value, low, high. The low bound is applied last, so it wins when the
            // bounds are reversed.
            case fn_clamp: s[t - 2] = std::fmax(s[t - 1], std::fmin(s[t - 2], s[t])); t -= 2; break;
            // The third argument is the weight: lerp(10, 20, 0.25) is 7.5 + 5 = 12.5.
            case fn_lerp: s[t - 2] = (1.0f - s[t]) * s[t - 2] + s[t] * s[t - 1]; t -= 2; break;
            case fn_length2:
            case fn_length3:
            case fn_length4: {
                const int n = fn - fn_length2 + 2;
                float sum = 0;
                for (int c = 0; c < n; ++c)
                    sum += s[t - c] * s[t - c];
                // Moves t to the vector's first slot, where the length replaces it: (3, 4) becomes
                // 5.
                t -= n - 1;
                s[t] = std::sqrt(sum);
                break;
            }
            case fn_normalize2:
            case fn_normalize3:
            case fn_normalize4: {
                const int n = fn - fn_normalize2 + 2;
                float *v = s + t - n + 1;
                float sum = 0;
                for (int c = 0; c < n; ++c)
                    sum += v[c] * v[c];
                const float length = std::sqrt(sum);
                // A vector this short has no usable direction and dividing could give NaN, so the
                // first axis is returned instead.
                if (length < 1e-6f) {
                    for (int c = 0; c < n; ++c)
                        v[c] = c == 0 ? 1.0f : 0.0f;
                } else {
                    for (int c = 0; c < n; ++c)
                        v[c] /= length;
                }
                break;
            }
            default: // vec2, vec3, vec4 only group
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    top = t;

    float result[4] = {0, 0, 0, 0};
    // With fewer than four floats the result starts at slot 1 and the rest stay 0; with five,
    // slots 2 to 5 are taken and the first is ignored.
    const int k = t < 4 ? t : 4;
    for (int c = 0; c < k; ++c)
        result[c] = s[t - k + 1 + c];
    return {result[0], result[1], result[2], result[3]};
}

} // namespace zuk_formats
