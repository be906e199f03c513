/*
 * Copies the parser's sections and their lines into strings the payload owns, so nothing in it
 * depends on the local parser or the file buffer after the load.
 */
#include "engine/scene/postprocess_description.h"

#include "engine/formats/text_parser.h"

namespace zuk_scene {

bool shared_postprocess::release()
{
    sections.clear();
    return true;
}

bool load_postprocess(shared_postprocess &payload, zuk_memory::tmp_buffer_ref &data, const char *)
{
    zuk_formats::text_parser parser;
    // Fails before the payload is touched, so the next registered load function gets it unchanged.
    if (!parser.load_from_data(static_cast<const char *>(data.get_data()), data.get_size()))
        return false;
    const int count = parser.get_sections_count();
    payload.sections.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        shared_postprocess::section &s = payload.sections[static_cast<std::size_t>(i)];
        const char *type = parser.get_section_type(i);
        // Drops one leading "@": "@target" is stored as "target", and a null type as "".
        s.type = type && *type == '@' ? type + 1 : (type ? type : "");
        const char *name = parser.get_section_name(i, 0);
        s.name = name ? name : "";
        const int lines = parser.get_subsections_count(i);
        // A negative count becomes zero here, and the loop below then doesn't run.
        s.values.resize(static_cast<std::size_t>(lines > 0 ? lines : 0));
        for (int j = 0; j < lines; ++j) {
            const char *key = parser.get_subsection_name(i, j);
            const char *value = parser.get_subsection_value(i, j);
            s.values[static_cast<std::size_t>(j)] = {key ? key : "", value ? value : ""};
        }
    }
    return true;
}

} // namespace zuk_scene
