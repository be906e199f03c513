// Sectioned text (.nsh descriptions, postprocess.txt): split into sections, then every
// section's type, names, option and value, and its body read as key = value lines.

#include "engine/formats/text_parser.h"
#include "fuzz/fuzz_support.h"

#include <cstring>

namespace {

void touch_text(const char *text)
{
    if (!text)
        fuzz::fail("an accessor in range gave null");
    fuzz::touch(text, std::strlen(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // Inside a load, as the descriptions written in this syntax are read.
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        zuk_formats::text_parser parser;
        // The input is not zero-terminated: the length must be enough.
        parser.load_from_data(reinterpret_cast<const char *>(data), size);
        const int sections = parser.get_sections_count();
        for (int s = 0; s < sections; ++s) {
            touch_text(parser.get_section_type(s));
            touch_text(parser.get_section_option(s));
            touch_text(parser.get_section_value(s));
            const int names = parser.get_section_names_count(s);
            for (int n = 0; n < names; ++n)
                touch_text(parser.get_section_name(s, n));
            const int subsections = parser.get_subsections_count(s);
            for (int k = 0; k < subsections; ++k) {
                touch_text(parser.get_subsection_name(s, k));
                touch_text(parser.get_subsection_value(s, k));
            }
            if (parser.get_subsection_name(s, subsections) || parser.get_section_name(s, names))
                fuzz::fail("an accessor past the end gave text");
        }
        if (parser.get_section_type(sections) || parser.get_subsections_count(sections) != -1)
            fuzz::fail("a section past the end has content");
    });
    return 0;
}
