#include "containers/text_params.h"

#include "engine/resources/resources_provider.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

// Types: "float" goes to `floats`; "S16", "S32", "s16", "U16", "u16" to `ints` (read as
// signed 32-bit whatever the width). A "#" token where a type is expected is skipped on
// its own; a separator other than ":" drops the three tokens read; an unknown type is
// reported on standard output and its value is left unread, so the value is taken as the
// next type. A value that is not a number stores 0 and ends the parse. The text ends at
// the resource's size or at its first zero byte.

namespace {

class tokenizer {
public:
    explicit tokenizer(std::string_view text) : rest(text) {}

    // The next token; false at the end of the text.
    bool next(std::string_view &token)
    {
        size_t start = 0;
        while (start < rest.size() && is_space(rest[start]))
            ++start;
        if (start == rest.size()) {
            rest = {};
            return false;
        }
        size_t end = start;
        while (end < rest.size() && !is_space(rest[end]))
            ++end;
        token = rest.substr(start, end - start);
        rest.remove_prefix(end);
        return true;
    }

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    std::string_view rest;
};

// A number at the start of the token (the rest of the token is ignored).
template <typename T>
bool parse_number(std::string_view token, T &value)
{
    if (!token.empty() && token[0] == '+')
        token.remove_prefix(1);
    value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec != std::errc() || result.ptr == token.data()) {
        value = 0;
        return false;
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) {
            value = 0;
            return false;
        }
    }
    return true;
}

bool is_integer_type(std::string_view type)
{
    return type == "S16" || type == "S32" || type == "s16" || type == "U16" || type == "u16";
}

} // namespace

text_params::text_params(const std::string &resource_name)
{
    const zuk_memory::tmp_buffer_ref buffer = zuk_resources::read_resource(resource_name.c_str());
    if (buffer.empty())
        return;
    const char *bytes = static_cast<const char *>(buffer.get_data());
    const void *zero = std::memchr(bytes, 0, buffer.get_size());
    const size_t length = zero ? static_cast<size_t>(static_cast<const char *>(zero) - bytes) : buffer.get_size();
    tokenizer tokens(std::string_view(bytes, length));

    std::string_view type, name, separator, value;
    while (tokens.next(type)) {
        if (type[0] == '#')
            continue;
        if (!tokens.next(name) || !tokens.next(separator))
            return;
        if (separator != ":")
            continue;
        const bool has_value = [&] {
            if (type == "float") {
                float &entry = floats[std::string(name)];
                entry = 0;
                return tokens.next(value) && parse_number(value, entry);
            }
            if (is_integer_type(type)) {
                int32_t &entry = ints[std::string(name)];
                entry = 0;
                return tokens.next(value) && parse_number(value, entry);
            }
            std::printf("invalid text param %s in %s\n", std::string(type).c_str(), resource_name.c_str());
            std::fflush(stdout);
            return true;
        }();
        if (!has_value)
            return;
    }
}
