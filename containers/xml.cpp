#include "containers/xml.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"

#include <charconv>
#include <cstring>

namespace {

// pugixml allocates through the loads' meter: a document parsed inside a load counts toward
// it, and past its limit the parse fails as out of memory. Set before main, before any
// document holds memory from another allocator.
[[maybe_unused]] const bool xml_allocator_set = [] {
    pugi::set_memory_management_functions(zuk_memory::metered_malloc, zuk_memory::metered_free);
    return true;
}();

} // namespace

bool load_xml(zuk_resources::resource_data *resource, pugi::xml_document &document)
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
    const pugi::xml_parse_result result = document.load_buffer(size ? buffer.get_data() : "", size);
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
