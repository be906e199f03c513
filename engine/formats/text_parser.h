#pragma once
// Sectioned text, the format of the engine's descriptions (.nsh shaders, postprocess.txt).
// A line whose first non-blank byte is "@" opens a section: its type, names, an option
// after ":" and a value after "="; the lines below it, up to the next section line, are
// its body, which replaces the value when it holds any text. A body can be read as
// key = value lines (subsections). "//" and "/* */" comments are removed first.
// The parser never rejects a text: malformed lines are logged and skipped or cut short.

#include <cstddef>
#include <string>
#include <vector>

namespace zuk_formats {

class text_parser {
public:
    static constexpr size_t until_zero = static_cast<size_t>(-1);

    // Splits text (up to length bytes or the first zero byte); false only for null.
    // Load each text into a new parser.
    bool load_from_data(const char *text, size_t length = until_zero);

    int get_sections_count() const { return static_cast<int>(sections.size()); }
    // Type with its "@"; null out of range (as for every text accessor below).
    const char *get_section_type(int section) const;
    int get_section_names_count(int section) const;
    const char *get_section_name(int section, int name) const;
    const char *get_section_option(int section) const;
    const char *get_section_value(int section) const;

    // -1 out of range; splits the value into key = value lines on the first call.
    int get_subsections_count(int section);
    const char *get_subsection_name(int section, int subsection) const;
    const char *get_subsection_value(int section, int subsection) const;

    struct subsection {
        std::string name;
        std::string value;
    };
    struct section {
        std::string type;
        std::vector<std::string> names; // never empty: "" when the line names nothing
        std::string option;
        std::string value;
        bool subsections_split = false;
        std::vector<subsection> subsections;
    };

private:
    const section *find(int index) const;
    void parse_section_line(section &s, const std::string &text, size_t begin, size_t end, int first_line,
                            int next_line);

    std::vector<section> sections;
};

} // namespace zuk_formats
