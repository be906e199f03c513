#include "containers/xml.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

// pugixml allocates through the loads' meter: a document parsed inside a load counts toward
// it, and past its limit the parse fails as out of memory. Set before main, before any
// document holds memory from another allocator.
[[maybe_unused]] const bool xml_allocator_set = [] {
    pugi::set_memory_management_functions(zuk_memory::metered_malloc, zuk_memory::metered_free);
    return true;
}();

// What pugixml allocates for each node and attribute it builds (a node is eight pointers, an
// attribute five); names, values and text stay in the parsed buffer.
constexpr uint64_t node_bytes = 8 * sizeof(void *);
constexpr uint64_t attribute_bytes = 5 * sizeof(void *);

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool starts_name(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool in_name(char c) { return starts_name(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// One pass over the text, counting what pugixml builds from it with the default options: an
// element per start tag, an attribute per name="value", a text node per run of text that is
// not all blanks inside an element, a node per CDATA section inside an element. Comments,
// processing instructions and the document type build nothing. Where the text stops being
// well-formed in a way the pass sees, it stops counting, as the parse stops there too.
class document_weigher {
public:
    // The parse ends at a zero byte, and so does the count.
    explicit document_weigher(std::string_view text_) : text(text_.substr(0, text_.find('\0'))) {}

    uint64_t weigh(uint64_t per_root_child)
    {
        while (at < text.size()) {
            const size_t open = text.find('<', at);
            if (open == std::string_view::npos)
                break;
            if (depth > 0 && !all_blank(at, open))
                ++nodes;
            at = open + 1;
            if (!markup())
                break;
        }
        return nodes * node_bytes + attributes * attribute_bytes + root_children * per_root_child;
    }

private:
    bool all_blank(size_t from, size_t to) const
    {
        for (size_t i = from; i < to; ++i)
            if (!is_space(text[i]))
                return false;
        return true;
    }

    bool next_is(std::string_view s) const { return text.substr(at, s.size()) == s; }

    // Moves past the first `end` from here; false when there is none.
    bool skip_past(std::string_view end)
    {
        const size_t found = text.find(end, at);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    }

    // What follows a '<' at `at`: false where counting stops.
    bool markup()
    {
        if (at >= text.size())
            return false;
        const char c = text[at];
        if (starts_name(c))
            return element();
        if (c == '/') {
            if (depth > 0)
                --depth;
            return skip_past(">");
        }
        if (c == '?')
            return skip_past("?>");
        if (next_is("!--"))
            return skip_past("-->");
        if (next_is("![CDATA[")) {
            if (depth > 0)
                ++nodes;
            return skip_past("]]>");
        }
        if (next_is("!DOCTYPE"))
            return doctype();
        return false;
    }

    bool element()
    {
        ++nodes;
        if (depth == 1)
            ++root_children;
        while (at < text.size() && in_name(text[at]))
            ++at;
        for (;;) {
            while (at < text.size() && is_space(text[at]))
                ++at;
            if (at >= text.size())
                return false;
            const char c = text[at];
            if (c == '>') {
                ++at;
                ++depth;
                return true;
            }
            if (c == '/') {
                ++at;
                return at < text.size() && text[at++] == '>';
            }
            if (!starts_name(c))
                return false;
            while (at < text.size() && in_name(text[at]))
                ++at;
            while (at < text.size() && is_space(text[at]))
                ++at;
            if (at >= text.size() || text[at] != '=')
                return false;
            ++at;
            while (at < text.size() && is_space(text[at]))
                ++at;
            if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
                return false;
            const char quote = text[at++];
            if (!skip_past(std::string_view(&quote, 1)))
                return false;
            ++attributes;
        }
    }

    // Skipped whole, brackets of the internal subset and quoted text included.
    bool doctype()
    {
        int brackets = 0;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '"' || c == '\'') {
                const size_t close = text.find(c, at + 1);
                if (close == std::string_view::npos)
                    return false;
                at = close;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                ++at;
                return true;
            }
        }
        return false;
    }

    std::string_view text;
    size_t at = 0;
    uint64_t depth = 0;
    uint64_t nodes = 0;
    uint64_t attributes = 0;
    uint64_t root_children = 0; // elements directly inside a top-level element
};

// Text in an encoding of two or four bytes a character (a byte-order mark of UTF-16 or UTF-32,
// or a zero among the first bytes) is converted before it is parsed, to no fewer than a
// quarter of its bytes; anything else is copied whole.
uint64_t least_converted_bytes(const unsigned char *bytes, size_t size)
{
    const size_t head = std::min<size_t>(size, 4);
    const bool marked = head >= 2 && ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe));
    const bool wide = marked || std::find(bytes, bytes + head, 0) != bytes + head;
    return wide ? size / 4 : size;
}

// Whether the document of `text` fits the open loads, the `copied` bytes pugixml makes of the
// text besides; when it does not, the innermost load is stopped and `result` says so.
bool document_fits(std::string_view text, uint64_t copied, uint64_t per_root_child, pugi::xml_parse_result &result)
{
    if (zuk_memory::load_budget::room() == std::numeric_limits<uint64_t>::max())
        return true; // no load to weigh it against
    if (zuk_memory::load_budget::fits(xml_nodes_least_bytes(text, per_root_child) + copied))
        return true;
    result.status = pugi::status_out_of_memory;
    result.offset = 0;
    return false;
}

} // namespace

uint64_t xml_nodes_least_bytes(std::string_view text, uint64_t per_root_child)
{
    return document_weigher(text).weigh(per_root_child);
}

pugi::xml_parse_result parse_xml(pugi::xml_document &document, const void *text, size_t size, uint64_t per_root_child)
{
    document.reset();
    const auto *bytes = static_cast<const unsigned char *>(size ? text : "");
    pugi::xml_parse_result result;
    const std::string_view view(reinterpret_cast<const char *>(bytes), size);
    if (!document_fits(view, least_converted_bytes(bytes, size), per_root_child, result))
        return result;
    return document.load_buffer(bytes, size);
}

pugi::xml_parse_result parse_xml_in_place(pugi::xml_document &document, void *text, size_t size)
{
    document.reset();
    if (size == 0)
        return document.load_string("");
    const auto *bytes = static_cast<const unsigned char *>(text);
    pugi::xml_parse_result result;
    const uint64_t converted = least_converted_bytes(bytes, size);
    const std::string_view view(reinterpret_cast<const char *>(bytes), size);
    if (!document_fits(view, converted == size ? 0 : converted, 0, result)) // parsed where it is, unless converted
        return result;
    return document.load_buffer_inplace(text, size);
}

bool load_xml(zuk_resources::resource_data *resource, pugi::xml_document &document, uint64_t per_root_child)
{
    if (!resource)
        return false;
    const size_t size = resource->get_size();
    // Empty after a failed read; only a resource with bytes can have failed.
    const zuk_memory::tmp_buffer_ref buffer = zuk_resources::read_resource_data(resource);
    document.reset();
    if (size != 0 && buffer.empty()) {
        zuk_log::get_log() << "unable to read xml document\n";
        return false;
    }
    const pugi::xml_parse_result result = parse_xml(document, buffer.get_data(), size, per_root_child);
    if (!result) {
        zuk_log::get_log() << "unable to parse xml document: " << result.description() << " at offset "
                           << static_cast<long>(result.offset) << "\n";
        return false;
    }
    return true;
}

float parse_xml_float(const char *text)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    if (*text == '+')
        ++text;
    float value = 0;
    const auto result = std::from_chars(text, text + std::strlen(text), value);
    return result.ec == std::errc() ? value : 0.0f;
}

zuk_math::vec3 read_vec3(const pugi::xml_node &node)
{
    return {parse_xml_float(node.attribute("x").as_string(nullptr)),
            parse_xml_float(node.attribute("y").as_string(nullptr)),
            parse_xml_float(node.attribute("z").as_string(nullptr))};
}
