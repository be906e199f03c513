/*
 * Cuts a text into sections in one pass over its lines, then reads each section line with a small
 * state machine. load_from_data strips comments from its own copy and hands "@" lines to
 * parse_section_line; the lines below are kept as an offset range and copied into the section once
 * the next one opens or the text ends. The accessors check their index through find and return
 * pointers into the parser's own strings, so loading again may invalidate them. Subsections exist
 * only after get_subsections_count has run for that section; until then their accessors return
 * null.
 */
#include "engine/formats/text_parser.h"

#include "engine/formats/comments.h"
#include "engine/log/log.h"

#include <cstring>

namespace zuk_formats {

namespace {

// Control characters, the space, and every byte from 128 up.
bool is_blank(char c) { return static_cast<signed char>(c) <= 32; }

// End of the line starting at begin: after the next "\n" outside double quotes, or the
// end of the text. Adds the line breaks it passes (quoted ones too) to lines.
size_t line_end(const std::string &text, size_t begin, int &lines)
{
    // The quote state starts afresh on each call. An unclosed quote runs on through later lines,
    // "@" lines included, until another quote or the end of the text.
    bool quoted = false;
    for (size_t i = begin; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == '\n') {
            ++lines;
            if (!quoted)
                return i + 1;
        }
    }
    return text.size();
}

// Returns end when the range holds only blanks, which callers test for.
size_t first_non_blank(const std::string &text, size_t begin, size_t end)
{
    while (begin < end && is_blank(text[begin]))
        ++begin;
    return begin;
}

void log_lines(const char *what, int first_line, int next_line)
{
    zuk_log::get_log() << "Text parser: " << what << " at lines " << first_line << "-" << next_line << "\n";
}

} // namespace

bool text_parser::load_from_data(const char *data, size_t length)
{
    if (!data)
        return false;
    size_t size = 0;
    // The length is tested before the byte, so a buffer without a zero byte is not read past
    // length.
    while (size < length && data[size] != 0)
        ++size;
    if (size == 0)
        return true;

    std::string text(data, size);
    remove_comments(text);

    // The open section's body as offsets into text. With "@a = 1" followed by blank lines,
    // body_non_blank stays false and the value stays "1".
    size_t body_begin = 0, body_end = 0;
    bool body_non_blank = false;
    int lines = 1;
    for (size_t pos = 0, end; pos < text.size(); pos = end) {
        const int first_line = lines;
        // end is greater than pos here, so the loop advances and text[end - 1] exists.
        end = line_end(text, pos, lines);
        // A last line without its line break still counts as one line in messages.
        const int next_line = text[end - 1] == '\n' ? lines : lines + 1;
        const size_t first = first_non_blank(text, pos, end);
        if (first < end && text[first] == '@') {
            // The previous section must get its body before emplace_back makes back() the new one.
            if (!sections.empty() && body_non_blank)
                sections.back().value = text.substr(body_begin, body_end - body_begin);
            parse_section_line(sections.emplace_back(), text, first, end, first_line, next_line);
            body_begin = body_end = end;
            body_non_blank = false;
        } else if (!sections.empty()) {
            // Blank lines extend the body too, so those inside and after its text are kept.
            body_end = end;
            if (first < end)
                body_non_blank = true;
        } else if (first < end) {
            log_lines("subsection found before any section declaration", first_line, next_line);
        }
    }
    // No "@" line follows the last section, so its body is stored here.
    if (!sections.empty() && body_non_blank)
        sections.back().value = text.substr(body_begin, body_end - body_begin);
    return true;
}

// The mode says where the next plain token goes. For @s a "b c" : o = 1 2 the type is "@s", the
// names are "a" and "b c", the option is "o" and the value is "12".
void text_parser::parse_section_line(section &s, const std::string &text, size_t begin, size_t end, int first_line,
                                     int next_line)
{
    enum class mode { type, names, option, after_option, value };
    mode m = mode::type;
    size_t pos = begin;
    for (;;) {
        pos = first_non_blank(text, pos, end);
        if (pos >= end)
            break;
        std::string token;
        // Cleared only for a bare "=" or ":"; a quoted one counts as text.
        bool plain = true;
        const char c = text[pos];
        if (c == '=' || c == ':') {
            token.assign(1, c);
            plain = false;
            ++pos;
        } else if (c == '"') {
            // The search covers the whole text, so a quote found beyond this line is cut back to
            // end.
            const size_t close = text.find('"', pos + 1);
            const size_t stop = close == std::string::npos || close >= end ? end : close;
            token = text.substr(pos + 1, stop - pos - 1);
            pos = stop < end ? stop + 1 : end;
        } else {
            const size_t start = pos;
            // A quote inside a bare token does not open a quoted one: ab"c d" gives ab"c and d".
            while (pos < end && !is_blank(text[pos]) && text[pos] != '=' && text[pos] != ':')
                ++pos;
            token = text.substr(start, pos - start);
        }

        if (m == mode::type) {
            // The first token of the line, "@" included.
            s.type = token;
            m = mode::names;
            continue;
        }
        // A ":" leads to the option from any later mode, even after "=", and a second option
        // overwrites the first. A repeated "=" is dropped, so "= a = b" gives "ab".
        if (!plain) {
            if (token == ":")
                m = mode::option;
            else if (m != mode::value)
                m = mode::value;
            continue;
        }
        switch (m) {
        case mode::names:
            s.names.push_back(token);
            break;
        case mode::option:
            s.option = token;
            m = mode::after_option;
            break;
        case mode::after_option:
            log_lines("unexpected token", first_line, next_line);
            // Gives up the rest of the line: in ": a b = c" the option is "a" and the value "c" is
            // lost.
            pos = end;
            break;
        case mode::value:
            s.value += token;
            break;
        case mode::type:
            break;
        }
    }
    if (s.names.empty())
        s.names.emplace_back();
}

const text_parser::section *text_parser::find(int index) const
{
    if (index < 0 || index >= static_cast<int>(sections.size()))
        return nullptr;
    return &sections[static_cast<size_t>(index)];
}

const char *text_parser::get_section_type(int index) const
{
    const section *s = find(index);
    return s ? s->type.c_str() : nullptr;
}

int text_parser::get_section_names_count(int index) const
{
    const section *s = find(index);
    return s ? static_cast<int>(s->names.size()) : 0;
}

const char *text_parser::get_section_name(int index, int name) const
{
    const section *s = find(index);
    if (!s || name < 0 || name >= static_cast<int>(s->names.size()))
        return nullptr;
    return s->names[static_cast<size_t>(name)].c_str();
}

const char *text_parser::get_section_option(int index) const
{
    const section *s = find(index);
    return s ? s->option.c_str() : nullptr;
}

const char *text_parser::get_section_value(int index) const
{
    const section *s = find(index);
    return s ? s->value.c_str() : nullptr;
}

// The split is kept, so later calls return the same count and leave the subsection strings in
// place.
int text_parser::get_subsections_count(int index)
{
    if (!find(index))
        return -1;
    section &s = sections[static_cast<size_t>(index)];
    if (!s.subsections_split) {
        const std::string &text = s.value;
        int ignored = 0;
        for (size_t pos = 0, end; pos < text.size(); pos = end) {
            end = line_end(text, pos, ignored);
            size_t b = first_non_blank(text, pos, end);
            size_t e = end;
            while (e > b && is_blank(text[e - 1]))
                --e;
            // A line starting with "=" has no name and is skipped.
            if (b == e || text[b] == '=')
                continue;
            const std::string line = text.substr(b, e - b);
            subsection sub;
            // Only the first "=" separates: "k = a = b" gives the name "k" and the value "a = b".
            const size_t eq = line.find('=');
            if (eq == std::string::npos) {
                sub.name = line;
            } else {
                size_t name_end = eq;
                while (name_end > 0 && is_blank(line[name_end - 1]))
                    --name_end;
                sub.name = line.substr(0, name_end);
                // With nothing after "=", the offset is line.size() and substr gives an empty
                // value.
                sub.value = line.substr(first_non_blank(line, eq + 1, line.size()));
            }
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (sub.value.size() >= 2 && sub.value.front() == '"' && sub.value.back() == '"')
                sub.value = sub.value.substr(1, sub.value.size() - 2);
            s.subsections.push_back(std::move(sub));
        }
        s.subsections_split = true;
    }
    return static_cast<int>(s.subsections.size());
}

const char *text_parser::get_subsection_name(int index, int subsection) const
{
    const section *s = find(index);
    if (!s || subsection < 0 || subsection >= static_cast<int>(s->subsections.size()))
        return nullptr;
    return s->subsections[static_cast<size_t>(subsection)].name.c_str();
}

const char *text_parser::get_subsection_value(int index, int subsection) const
{
    const section *s = find(index);
    if (!s || subsection < 0 || subsection >= static_cast<int>(s->subsections.size()))
        return nullptr;
    return s->subsections[static_cast<size_t>(subsection)].value.c_str();
}

} // namespace zuk_formats
