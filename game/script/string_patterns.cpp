/*
 * Runs Lua patterns over a subject string with a recursive backtracking matcher that bills its
 * work to the script's budget as it goes. An entry point checks its arguments, sets up one matcher
 * on the C stack and tries the pattern at successive subject positions. Within an attempt the
 * matcher either returns the end of the match or null, and the helpers for captures and
 * repetitions call it again on the rest of the pattern. Captures recorded on the way are undone
 * when that rest fails, so what remains after a success is what gets pushed as results. Steps pile
 * up in the matcher and are charged in batches, so an entry point has to charge the remainder
 * before it returns.
 */
#include "game/script/string_patterns.h"

#include "game/script/script.h"

#include <cctype>
#include <cstddef>
#include <cstring>

// Lua errors unwind with longjmp through these frames, so nothing here owns a resource or has
// a destructor: the state lives in plain structs and the results are built on the Lua stack.

namespace {

constexpr int max_captures = 32;        // as the standard library
constexpr int max_match_depth = 200;    // nested matcher calls before "pattern too complex"
constexpr long long charge_every = 4096; // steps gathered before they are charged
constexpr char escape = '%';
// Both markers are negative, which no real length can be, so one field tells an open capture, a
// position capture and a closed one apart.
constexpr ptrdiff_t capture_open = -1;     // "(" seen, ")" not yet
constexpr ptrdiff_t capture_position = -2; // "()"

struct capture {
    const char *start;
    ptrdiff_t length; // or capture_open / capture_position
};

// The state of one library call. The current subject and pattern positions are not here: they
// travel as arguments, so a failed branch is dropped by returning and only captures and depth need
// undoing.
struct matcher {
    lua_State *state;
    const char *subject;
    const char *subject_end;
    const char *pattern_end;
    int depth_left;
    // Entries of captures from this index on are unset or left over from failed branches and must
    // not be read.
    int level; // captures started
    long long steps; // not yet charged
    capture captures[max_captures];
};

void charge_now(matcher &m)
{
    const long long steps = m.steps;
    m.steps = 0;
    script::charge(m.state, steps);
}

// Adds to the batch and charges it once it reaches charge_every. Up to 4095 steps can stay
// uncharged, which is why the entry points call charge_now before returning.
inline void step(matcher &m, long long count = 1)
{
    m.steps += count;
    if (m.steps >= charge_every)
        charge_now(m);
}

void start(matcher &m, lua_State *state, const char *subject, size_t subject_length, const char *pattern,
           size_t pattern_length)
{
    m.state = state;
    m.subject = subject;
    m.subject_end = subject + subject_length;
    m.pattern_end = pattern + pattern_length;
    m.depth_left = max_match_depth;
    m.level = 0;
    m.steps = 0;
}

// Before each new attempt at a position.
void restart(matcher &m)
{
    // The step count is left alone here: it runs on over all positions tried, so a pattern that
    // fails cheaply at very many positions is still charged for them.
    m.level = 0;
    m.depth_left = max_match_depth;
}

// The byte at `p`, or 0 at the end (where the library reads the string's terminator).
inline int byte_at(const char *p, const char *end)
{
    return p < end ? static_cast<unsigned char>(*p) : 0;
}

// The end of the single-character class starting at `p`.
const char *class_end(matcher &m, const char *p)
{
    // Callers make sure that p is before pattern_end. The result points just past the class, where
    // a repetition suffix would stand: for "%d+" it points at "+", for "[a-z]*" at "*".
    const char first = *p++;
    if (first == escape) {
        if (p >= m.pattern_end)
            luaL_error(m.state, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (first == '[') {
        const char *const from = p;
        if (p < m.pattern_end && *p == '^')
            ++p;
        // The first character of a set is always a member, so "[]]" is a set of "]".
        do {
            if (p >= m.pattern_end)
                luaL_error(m.state, "malformed pattern (missing ']')");
            // An escaped character is skipped whole, so the "]" in "[%]]" does not close the set.
            // If the skip reaches the end of the pattern, the loop goes round once more and raises
            // the error above.
            if (*p++ == escape && p < m.pattern_end)
                ++p;
        } while (p >= m.pattern_end || *p != ']');
        step(m, p - from);
        return p + 1;
    }
    return p;
}

// The character c must be 0 or an unsigned byte value, as the ctype functions require. A letter
// that names no class, or a punctuation mark, stands for itself, so "%." matches a dot.
bool class_matches(int c, int name)
{
    bool result;
    switch (std::tolower(name)) {
    case 'a': result = std::isalpha(c); break;
    case 'c': result = std::iscntrl(c); break;
    case 'd': result = std::isdigit(c); break;
    case 'g': result = std::isgraph(c); break;
    case 'l': result = std::islower(c); break;
    case 'p': result = std::ispunct(c); break;
    case 's': result = std::isspace(c); break;
    case 'u': result = std::isupper(c); break;
    case 'w': result = std::isalnum(c); break;
    case 'x': result = std::isxdigit(c); break;
    case 'z': result = c == 0; break; // kept by 5.2 for older scripts
    default: return name == c;
    }
    // An upper-case name is the complement: "%D" gives false for "7" and true for "x".
    return std::isupper(name) ? !result : result;
}

// Whether `c` is in the set from `p` ("[") to `last` (its "]").
bool set_matches(matcher &m, int c, const char *p, const char *last)
{
    // The whole length of the set is charged up front, even if an early member matches, as a long
    // set tested at many characters is real work.
    step(m, last - p);
    // The value to return on finding c among the items. "^" flips it, so one loop serves both
    // kinds: for "[^0-9]" and "5" the range matches and the result is false, while "x" falls out
    // of the loop and gives true.
    bool member = true;
    if (p[1] == '^') {
        member = false;
        ++p;
    }
    while (++p < last) {
        if (*p == escape) {
            ++p;
            // The escape is looked at before the range test, so a class such as "%a" cannot be the
            // lower end of a range.
            if (class_matches(c, static_cast<unsigned char>(*p)))
                return member;
        } else if (p[1] == '-' && p + 2 < last) {
            // The range needs an upper end before the closing "]". In "[a-]" there is none, so the
            // "-" is taken as an ordinary member.
            p += 2;
            if (static_cast<unsigned char>(p[-2]) <= c && c <= static_cast<unsigned char>(*p))
                return member;
        } else if (static_cast<unsigned char>(*p) == c) {
            return member;
        }
    }
    return !member;
}

// Whether the subject character at `s` matches the single class from `p` to `ep`.
bool single_matches(matcher &m, const char *s, const char *p, const char *ep)
{
    step(m);
    // The end of the subject matches no class, not even ".". This also stops the counting loop in
    // max_expand.
    if (s >= m.subject_end)
        return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
    case '.': return true;
    case escape: return class_matches(c, static_cast<unsigned char>(p[1]));
    // class_end points past the "]", so ep - 1 is the bracket itself, which set_matches takes as
    // its limit.
    case '[': return set_matches(m, c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
    }
}

const char *match(matcher &m, const char *s, const char *p);

// %bxy at `p` (just after "%b").
const char *match_balance(matcher &m, const char *s, const char *p)
{
    if (p + 1 >= m.pattern_end)
        luaL_error(m.state, "malformed pattern (missing arguments to '%%b')");
    if (s >= m.subject_end || *s != *p)
        return nullptr;
    const char open = p[0], close = p[1];
    int depth = 1;
    while (++s < m.subject_end) {
        step(m);
        // The closing character is tested first, so when both are the same the next occurrence
        // closes. For "%b()" on "(a(b)c)d" the depth goes 1, 2, 1, 0 and the end returned is
        // offset 7.
        if (*s == close) {
            if (--depth == 0)
                return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

// The longest run of the class, then shorter ones until the rest matches.
const char *max_expand(matcher &m, const char *s, const char *p, const char *ep)
{
    // Counting first and then giving characters back keeps the C stack flat however long the run
    // is. For "a*ab" on "aaab" the count is 3; the rest "ab" fails at offset 3 and matches at
    // offset 2, so the match ends at 4.
    ptrdiff_t count = 0;
    while (single_matches(m, s + count, p, ep))
        ++count;
    for (; count >= 0; --count) {
        step(m);
        // ep is the suffix character, so the rest of the pattern begins at ep + 1.
        if (const char *end = match(m, s + count, ep + 1))
            return end;
    }
    return nullptr;
}

// The shortest run of the class after which the rest matches.
const char *min_expand(matcher &m, const char *s, const char *p, const char *ep)
{
    for (;;) {
        step(m);
        // The rest is tried before a character is taken. For "<.->" on "<a><b>" it fails at "a",
        // takes it, then finds ">" and ends at offset 3 rather than 6.
        if (const char *end = match(m, s, ep + 1))
            return end;
        if (!single_matches(m, s, p, ep))
            return nullptr;
        ++s;
    }
}

// Records a capture starting at s and matches the rest of the pattern inside this call, so that a
// failure can take the capture back before the caller tries another branch. A position capture is
// complete at once; a text capture waits for its ")".
const char *start_capture(matcher &m, const char *s, const char *p, ptrdiff_t kind)
{
    if (m.level >= max_captures)
        luaL_error(m.state, "too many captures");
    m.captures[m.level] = {s, kind};
    ++m.level;
    const char *end = match(m, s, p);
    if (!end)
        --m.level;
    return end;
}

const char *end_capture(matcher &m, const char *s, const char *p)
{
    // A ")" closes the innermost capture still open. For "((a)b)" the first ")" closes the second
    // capture and the last one closes the first.
    int open = m.level - 1;
    while (open >= 0 && m.captures[open].length != capture_open)
        --open;
    if (open < 0)
        luaL_error(m.state, "invalid pattern capture");
    m.captures[open].length = s - m.captures[open].start;
    const char *end = match(m, s, p);
    // Reopened on failure, so that another branch, such as a shorter run inside the capture, can
    // reach the ")" again and set a new length.
    if (!end)
        m.captures[open].length = capture_open;
    return end;
}

// %1 .. %9: the text of an earlier, closed capture again.
const char *match_back_reference(matcher &m, const char *s, int digit)
{
    const int index = digit - '1';
    // "%0" gives index -1 and is refused here, as is a reference to a capture from inside it,
    // whose length is not known yet.
    if (index < 0 || index >= m.level || m.captures[index].length == capture_open)
        luaL_error(m.state, "invalid capture index %%%d", index + 1);
    const capture &c = m.captures[index];
    if (c.length < 0) // a position capture matches no text
        return nullptr;
    const auto length = static_cast<size_t>(c.length);
    // Charged before the comparison, since a long capture compared at many positions costs far
    // more than one step.
    step(m, static_cast<long long>(length));
    if (static_cast<size_t>(m.subject_end - s) >= length && std::memcmp(c.start, s, length) == 0)
        return s + length;
    return nullptr;
}

// The end of the match of pattern `p` at subject position `s`, or null.
const char *match(matcher &m, const char *s, const char *p)
{
    // Pairs with the increment at the end, so the field counts nested calls, not total ones. Plain
    // characters and classes advance in the loop below without nesting; captures and repetitions
    // nest. Leaving the loop by break rather than return keeps the count balanced.
    if (m.depth_left-- == 0)
        luaL_error(m.state, "pattern too complex");
    step(m);
    while (s && p < m.pattern_end) {
        if (*p == '(') {
            if (p + 1 < m.pattern_end && p[1] == ')')
                s = start_capture(m, s, p + 2, capture_position);
            else
                s = start_capture(m, s, p + 1, capture_open);
            // The nested call has matched the whole rest of the pattern, so its answer is final
            // here. The same holds for the other branches that recurse and break.
            break;
        }
        if (*p == ')') {
            s = end_capture(m, s, p + 1);
            break;
        }
        // Special only as the last character of the pattern; elsewhere "$" falls through and
        // matches itself.
        if (*p == '$' && p + 1 == m.pattern_end) {
            if (s != m.subject_end)
                s = nullptr;
            break;
        }
        if (*p == escape && p + 1 < m.pattern_end) {
            const char kind = p[1];
            if (kind == 'b') {
                s = match_balance(m, s, p + 2);
                if (s)
                    p += 4;
                // On failure s is null and the loop condition ends the match; on success p has
                // moved past "%bxy".
                continue;
            }
            if (kind == 'f') {
                p += 2;
                if (p >= m.pattern_end || *p != '[')
                    luaL_error(m.state, "missing '[' after '%%f' in pattern");
                const char *ep = class_end(m, p);
                // The frontier takes no characters: it needs the previous one outside the set and
                // the current one inside. Both ends of the subject count as a zero byte, so
                // "%f[%w]" holds before a word at the very start, and "%f[%W]" after one at the
                // very end.
                const int previous = s == m.subject ? 0 : static_cast<unsigned char>(s[-1]);
                const int current = byte_at(s, m.subject_end);
                if (!set_matches(m, previous, p, ep - 1) && set_matches(m, current, p, ep - 1)) {
                    p = ep;
                    continue;
                }
                s = nullptr;
                break;
            }
            if (std::isdigit(static_cast<unsigned char>(kind))) {
                s = match_back_reference(m, s, static_cast<unsigned char>(kind));
                if (s)
                    p += 2;
                continue;
            }
        }
        // A single class, perhaps with a repetition.
        const char *ep = class_end(m, p);
        const char suffix = ep < m.pattern_end ? *ep : '\0';
        if (!single_matches(m, s, p, ep)) {
            // These suffixes accept zero repetitions, so the item is skipped and s stays where it
            // is. With "+" or no suffix the attempt fails.
            if (suffix == '*' || suffix == '?' || suffix == '-') {
                p = ep + 1;
                continue;
            }
            s = nullptr;
            break;
        }
        if (suffix == '?') {
            // Taking the character is tried first. If the rest then fails, the loop goes on
            // without it, needing no second nested call.
            if (const char *end = match(m, s + 1, ep + 1)) {
                s = end;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (suffix == '+') {
            // One character has already matched, so "+" is that character followed by "*".
            s = max_expand(m, s + 1, p, ep);
            break;
        }
        if (suffix == '*') {
            s = max_expand(m, s, p, ep);
            break;
        }
        if (suffix == '-') {
            s = min_expand(m, s, p, ep);
            break;
        }
        ++s;
        p = ep;
    }
    ++m.depth_left;
    return s;
}

// Pushes capture `i`; with no captures, capture 0 is the whole match from `s` to `e`.
void push_capture(matcher &m, int i, const char *s, const char *e)
{
    if (i >= m.level) {
        // A replacement string may name "%1" in a pattern without captures and gets the whole
        // match, but "%2" is an error.
        if (i != 0)
            luaL_error(m.state, "invalid capture index");
        lua_pushlstring(m.state, s, static_cast<size_t>(e - s));
        return;
    }
    const capture &c = m.captures[i];
    // Reached when the pattern ends before the capture is closed, as in "(a".
    if (c.length == capture_open)
        luaL_error(m.state, "unfinished capture");
    if (c.length == capture_position)
        lua_pushinteger(m.state, static_cast<lua_Integer>(c.start - m.subject + 1));
    else
        lua_pushlstring(m.state, c.start, static_cast<size_t>(c.length));
}

// Pushes every capture (or the whole match when there are none and `s` is given).
int push_captures(matcher &m, const char *s, const char *e)
{
    // find passes a null s because it returns the two positions itself: without captures it then
    // gets nothing more, where match gets the whole text.
    const int count = m.level == 0 && s ? 1 : m.level;
    luaL_checkstack(m.state, count, "too many captures");
    for (int i = 0; i < count; ++i)
        push_capture(m, i, s, e);
    return count;
}

// A leading "^" anchors the match at the start; gmatch has none and takes it as a character.
bool strip_anchor(const char *&pattern, size_t &length)
{
    if (length == 0 || *pattern != '^')
        return false;
    ++pattern;
    --length;
    return true;
}

// A relative string position as the library reads it: negative counts from the end.
size_t relative_position(lua_Integer position, size_t length)
{
    if (position >= 0)
        return static_cast<size_t>(position);
    // Negating as unsigned gives the distance from the end without overflow, even for the lowest
    // integer. With length 5, -2 becomes 5 - 2 + 1 = 4, and -9 lies before the start and gives 0.
    if (0u - static_cast<size_t>(position) > length)
        return 0;
    return length - (0u - static_cast<size_t>(position)) + 1;
}

bool has_specials(const char *pattern, size_t length)
{
    static constexpr char specials[] = "^$*+?.([%-";
    // strchr also finds the terminator of its list, so without the zero test an embedded zero byte
    // would count as special. A lone ")" or "]" is not in the list and is searched for as plain
    // text.
    for (size_t i = 0; i < length; ++i)
        if (pattern[i] != '\0' && std::strchr(specials, pattern[i]))
            return true;
    return false;
}

// The first occurrence of `needle` in `haystack`, charging each byte compared.
const char *find_plain(lua_State *state, const char *haystack, size_t haystack_length, const char *needle,
                       size_t needle_length)
{
    if (needle_length == 0)
        return haystack;
    if (needle_length > haystack_length)
        return nullptr;
    long long steps = 0;
    const char *found = nullptr;
    for (size_t at = 0; at + needle_length <= haystack_length && !found; ++at) {
        size_t same = 0;
        while (same < needle_length && haystack[at + same] == needle[same])
            ++same;
        // The extra one pays for the position itself, so a needle that fails at its first byte
        // everywhere is still charged. "ab" in "xab" costs 1 + 3 = 4 steps.
        steps += static_cast<long long>(same) + 1;
        if (same == needle_length)
            found = haystack + at;
        if (steps >= charge_every) {
            script::charge(state, steps);
            steps = 0;
        }
    }
    script::charge(state, steps);
    return found;
}

int find_or_match(lua_State *state, bool find)
{
    size_t subject_length = 0, pattern_length = 0;
    const char *subject = luaL_checklstring(state, 1, &subject_length);
    const char *pattern = luaL_checklstring(state, 2, &pattern_length);
    size_t init = relative_position(luaL_optinteger(state, 3, 1), subject_length);
    if (init < 1) {
        // One past the end is still a valid start, where an empty match can succeed; anything
        // further cannot match.
        init = 1;
    } else if (init > subject_length + 1) {
        lua_pushnil(state);
        return 1;
    }
    script::charge(state, static_cast<long long>(pattern_length));
    if (find && (lua_toboolean(state, 4) || !has_specials(pattern, pattern_length))) {
        const char *at =
            find_plain(state, subject + init - 1, subject_length - init + 1, pattern, pattern_length);
        if (!at) {
            lua_pushnil(state);
            return 1;
        }
        lua_pushinteger(state, static_cast<lua_Integer>(at - subject + 1));
        // Positions are 1-based and inclusive: "ll" in "hello" is at offset 2 and gives 3 and 4.
        // An empty needle gives an end one less than its start.
        lua_pushinteger(state, static_cast<lua_Integer>(at - subject + pattern_length));
        return 2;
    }
    const bool anchored = strip_anchor(pattern, pattern_length);
    matcher m;
    start(m, state, subject, subject_length, pattern, pattern_length);
    const char *s = subject + init - 1;
    do {
        restart(m);
        if (const char *end = match(m, s, pattern)) {
            charge_now(m);
            if (find) {
                lua_pushinteger(state, static_cast<lua_Integer>(s - subject + 1));
                lua_pushinteger(state, static_cast<lua_Integer>(end - subject));
                return push_captures(m, nullptr, nullptr) + 2;
            }
            // The loop condition compares before it advances, so the end of the subject is tried
            // as well. An anchored pattern gets one attempt, at init rather than at the start of
            // the subject.
            return push_captures(m, s, end);
        }
    } while (s++ < m.subject_end && !anchored);
    charge_now(m);
    lua_pushnil(state);
    return 1;
}

int budgeted_find(lua_State *state) { return find_or_match(state, true); }

int budgeted_match(lua_State *state) { return find_or_match(state, false); }

// The iterator of gmatch; upvalues: the subject, the pattern, the position to go on from.
int gmatch_next(lua_State *state)
{
    size_t subject_length = 0, pattern_length = 0;
    // The closure's upvalues keep both strings alive, so these pointers hold for the whole call.
    const char *subject = lua_tolstring(state, lua_upvalueindex(1), &subject_length);
    const char *pattern = lua_tolstring(state, lua_upvalueindex(2), &pattern_length);
    matcher m;
    start(m, state, subject, subject_length, pattern, pattern_length);
    for (auto at = static_cast<size_t>(lua_tointeger(state, lua_upvalueindex(3))); at <= subject_length; ++at) {
        const char *s = subject + at;
        restart(m);
        if (const char *end = match(m, s, pattern)) {
            charge_now(m);
            lua_Integer next = end - subject;
            // Without this the next call would find the same empty match for ever. For "a*" on
            // "ba" the stored position goes 1, 2, 3; 3 is past the length, so the following call
            // returns nothing and the loop in the script ends.
            if (end == s)
                ++next; // an empty match: go on one further
            lua_pushinteger(state, next);
            lua_replace(state, lua_upvalueindex(3));
            return push_captures(m, s, end);
        }
    }
    charge_now(m);
    return 0;
}

int budgeted_gmatch(lua_State *state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    // Drops extra arguments so that subject, pattern and position are the three topmost values, in
    // the order gmatch_next reads them as upvalues.
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, gmatch_next, 3);
    return 1;
}

// Appends a replacement string, with %0 .. %9 and %% in it expanded.
void add_replacement_text(matcher &m, luaL_Buffer &buffer, const char *s, const char *e)
{
    size_t length = 0;
    const char *text = lua_tolstring(m.state, 3, &length);
    step(m, static_cast<long long>(length));
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != escape) {
            luaL_addchar(&buffer, text[i]);
            continue;
        }
        ++i;
        // A "%" at the very end gives 0, which is neither a digit nor "%", and so raises the
        // error.
        const int next = i < length ? static_cast<unsigned char>(text[i]) : 0;
        if (!std::isdigit(next)) {
            if (next != escape)
                luaL_error(m.state, "invalid use of '%c' in replacement string", escape);
            luaL_addchar(&buffer, escape);
        } else if (next == '0') {
            step(m, e - s);
            luaL_addlstring(&buffer, s, static_cast<size_t>(e - s));
        } else {
            push_capture(m, next - '1', s, e);
            luaL_addvalue(&buffer);
        }
    }
}

void add_replacement(matcher &m, luaL_Buffer &buffer, const char *s, const char *e, int kind)
{
    lua_State *state = m.state;
    // A lookup or a call per match is work of its own, which a table's metatables or a
    // function can make dear: each is charged, and the budget looked at, before it is made.
    if (kind == LUA_TFUNCTION || kind == LUA_TTABLE) {
        // Steps still pending are charged first, so an exhausted budget stops the script before
        // the function or metamethod runs.
        charge_now(m);
        script::charge(state, script::native_cost + static_cast<long long>(e - s) / script::text_bytes_per_instruction);
    }
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(state, 3);
        // The function gets all captures, while a table below is looked up with the first one;
        // without captures both get the whole match.
        const int count = push_captures(m, s, e);
        lua_call(state, count, 1);
    } else if (kind == LUA_TTABLE) {
        push_capture(m, 0, s, e);
        lua_gettable(state, 3);
    } else {
        add_replacement_text(m, buffer, s, e);
        return;
    }
    if (!lua_toboolean(state, -1)) { // nil or false keeps the matched text
        lua_pop(state, 1);
        lua_pushlstring(state, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(state, -1)) {
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    }
    // Takes the one value left on top of the stack. The buffer may keep a value of its own on the
    // stack, so each path above has to leave exactly one result over it.
    luaL_addvalue(&buffer);
}

int budgeted_gsub(lua_State *state)
{
    size_t subject_length = 0, pattern_length = 0;
    const char *subject = luaL_checklstring(state, 1, &subject_length);
    const char *pattern = luaL_checklstring(state, 2, &pattern_length);
    const int kind = lua_type(state, 3);
    // Unsigned as in the library, so that a negative limit is no limit.
    const auto max_replacements =
        static_cast<size_t>(luaL_optinteger(state, 4, static_cast<lua_Integer>(subject_length) + 1));
    luaL_argcheck(state,
                  kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                  "string/function/table expected");
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    const bool anchored = strip_anchor(pattern, pattern_length);
    matcher m;
    start(m, state, subject, subject_length, pattern, pattern_length);
    const char *s = subject;
    size_t count = 0;
    // The default limit of length + 1 is the most matches there can be: an empty pattern on "abc"
    // matches before each letter and at the end, 4 times.
    while (count < max_replacements) {
        restart(m);
        const char *end = match(m, s, pattern);
        if (end) {
            ++count;
            add_replacement(m, buffer, s, end, kind);
        }
        // A match that took text moves on to its end. After an empty match or none, one character
        // is copied and passed over, which ensures progress; at the end of the subject there is
        // none left and the loop stops.
        if (end && end > s)
            s = end;
        else if (s < m.subject_end)
            luaL_addchar(&buffer, *s++);
        else
            break;
        if (anchored)
            break;
    }
    charge_now(m);
    // Copies what was not scanned because the limit was reached or the pattern was anchored. After
    // a full scan this is empty.
    luaL_addlstring(&buffer, s, static_cast<size_t>(m.subject_end - s));
    luaL_pushresult(&buffer);
    lua_pushinteger(state, static_cast<lua_Integer>(count));
    return 2;
}

} // namespace

void install_string_patterns(lua_State *state, int table)
{
    // A relative index such as -1 would point at the pushed function inside the loop, so it is
    // made absolute first.
    table = lua_absindex(state, table);
    static const luaL_Reg functions[] = {
        {"find", budgeted_find},
        {"match", budgeted_match},
        {"gmatch", budgeted_gmatch},
        {"gsub", budgeted_gsub},
    };
    for (const luaL_Reg &function : functions) {
        lua_pushcfunction(state, function.func);
        lua_setfield(state, table, function.name);
    }
}
