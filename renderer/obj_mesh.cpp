#include "renderer/obj_mesh.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <set>
#include <unordered_map>

// Text, read line by line (lines end at "\n"; a "\r" before it is blank space to every read).
// A line is told by its first two characters: "v ", "vn", "vt", "f ", "us" (must be the word
// "usemtl"), "mt" (must be "mtllib"); anything else is ignored. Numbers and words are read
// one after another from just after those two characters, each after its blank space; a
// number that is not there counts as missing, and the line reads nothing further. An index
// is trusted only after it has been compared with the length of its own list.

namespace renderer {
namespace {

constexpr uint64_t bad_index = std::numeric_limits<uint64_t>::max();

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Reads from a line, left to right.
class line_cursor {
public:
    explicit line_cursor(std::string_view text) : text(text) {}

    void skip_blank()
    {
        while (at < text.size() && is_blank(text[at]))
            ++at;
    }

    // A decimal number after blank space; false (nothing consumed) when none is there or it
    // does not fit a float.
    bool read_float(float &value)
    {
        skip_blank();
        size_t start = at;
        if (start < text.size() && text[start] == '+') {
            ++start;
            if (start < text.size() && text[start] == '-')
                return false;
        }
        float parsed = 0;
        const auto result = std::from_chars(text.data() + start, text.data() + text.size(), parsed);
        if (result.ec != std::errc())
            return false;
        at = static_cast<size_t>(result.ptr - text.data());
        value = parsed;
        return true;
    }

    // An unsigned index after blank space. A minus sign or a value past 64 bits gives an
    // index that no list holds. False (nothing consumed) without digits.
    bool read_index(uint64_t &value)
    {
        skip_blank();
        size_t p = at;
        bool negative = false;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
            negative = text[p] == '-';
            ++p;
        }
        const size_t digits = p;
        uint64_t v = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            const uint64_t d = static_cast<uint64_t>(text[p] - '0');
            v = v > (bad_index - d) / 10 ? bad_index : v * 10 + d;
            ++p;
        }
        if (p == digits)
            return false;
        at = p;
        value = negative && v != 0 ? bad_index : v;
        return true;
    }

    // True, consuming it, when the next character is `c` (no blank space before it).
    bool take(char c)
    {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // The next run of non-blank characters; empty at the end of the line.
    std::string_view read_word()
    {
        skip_blank();
        const size_t start = at;
        while (at < text.size() && !is_blank(text[at]))
            ++at;
        return text.substr(start, at - start);
    }

    size_t position() const { return at; }
    void set_position(size_t p) { at = p; }

private:
    std::string_view text;
    size_t at = 0;
};

// Calls `visit` with every line of the text, without its "\n".
template <typename Visit> bool for_each_line(std::string_view text, Visit &&visit)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!visit(line))
            return false;
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return true;
}

// The same file under every spelling a provider may resolve to it, ASCII letters in lower
// case as well (the served folder matches them in any case).
std::string library_key(const std::string &name)
{
    std::string key = resolved_name(name);
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

struct position_entry {
    float position[3] = {0, 0, 0};
    float color[4] = {1, 1, 1, 1};
};

// One load: the lists the face lines index into, and the state of the grouping.
class obj_reader {
public:
    obj_reader(obj_mesh &mesh, const char *name, zuk_resources::resources_provider &provider)
        : mesh(mesh), name(name), folder(get_folder(name)), provider(provider)
    {
        for (size_t i = 0; i < mesh.materials.size(); ++i)
            material_index.emplace(mesh.materials[i].name, static_cast<int32_t>(i));
    }

    bool read(std::string_view text)
    {
        const bool read_all = for_each_line(text, [this](std::string_view line) {
            ++line_number;
            return read_line(line);
        });
        close_group();
        return read_all;
    }

private:
    bool read_line(std::string_view line)
    {
        if (line.size() < 2)
            return true;
        const std::string_view tag = line.substr(0, 2);
        line_cursor cursor(line.substr(2));
        if (tag == "v ")
            read_position(cursor);
        else if (tag == "vn")
            read_vec3(cursor, normals);
        else if (tag == "vt")
            read_tc(cursor);
        else if (tag == "f ")
            return read_face(cursor);
        else if (tag == "us")
            return use_material(line);
        else if (tag == "mt")
            read_library_line(line);
        return true;
    }

    void read_position(line_cursor &cursor)
    {
        position_entry entry;
        for (float &c : entry.position)
            if (!cursor.read_float(c))
                break;
        float rgb[3];
        bool have_rgb = true;
        for (float &c : rgb)
            have_rgb = have_rgb && cursor.read_float(c);
        if (have_rgb) {
            entry.color[0] = rgb[0];
            entry.color[1] = rgb[1];
            entry.color[2] = rgb[2];
            if (!cursor.read_float(entry.color[3]))
                entry.color[3] = 1;
        }
        positions.push_back(entry);
    }

    static void read_vec3(line_cursor &cursor, std::vector<std::array<float, 3>> &list)
    {
        std::array<float, 3> v{};
        for (float &c : v)
            if (!cursor.read_float(c))
                break;
        list.push_back(v);
    }

    void read_tc(line_cursor &cursor)
    {
        std::array<float, 2> v{};
        for (float &c : v)
            if (!cursor.read_float(c))
                break;
        tcs.push_back(v);
    }

    static bool in_list(uint64_t index, size_t count) { return index != 0 && index - 1 < count; }

    // "p/t/n" triples up to the first item that is not one; a fan of triangles from them.
    bool read_face(line_cursor &cursor)
    {
        struct corner {
            size_t position, tc, normal;
        };
        std::vector<corner> corners;
        for (;;) {
            const size_t start = cursor.position();
            uint64_t p = 0, t = 0, n = 0;
            if (!(cursor.read_index(p) && cursor.take('/') && cursor.read_index(t) && cursor.take('/') &&
                  cursor.read_index(n))) {
                cursor.set_position(start);
                break;
            }
            if (!in_list(p, positions.size()) || !in_list(t, tcs.size()) || !in_list(n, normals.size())) {
                zuk_log::get_log() << "invalid face index in OBJ object " << name << " at line " << line_number
                                   << "\n";
                return false;
            }
            corners.push_back({static_cast<size_t>(p - 1), static_cast<size_t>(t - 1), static_cast<size_t>(n - 1)});
        }
        if (corners.size() < 3)
            return true;
        auto make = [this](const corner &c) {
            obj_mesh::vertex v;
            const position_entry &entry = positions[c.position];
            for (int i = 0; i < 3; ++i) {
                v.position[i] = entry.position[i];
                v.normal[i] = normals[c.normal][static_cast<size_t>(i)];
            }
            for (int i = 0; i < 4; ++i)
                v.color[i] = entry.color[i];
            v.tc[0] = tcs[c.tc][0];
            v.tc[1] = tcs[c.tc][1];
            return v;
        };
        for (size_t k = 1; k + 1 < corners.size(); ++k) {
            mesh.vertices.push_back(make(corners[0]));
            mesh.vertices.push_back(make(corners[k]));
            mesh.vertices.push_back(make(corners[k + 1]));
        }
        return true;
    }

    bool use_material(std::string_view line)
    {
        line_cursor cursor(line);
        if (cursor.read_word() != "usemtl")
            return true;
        const std::string_view wanted = cursor.read_word();
        if (current_material >= 0 && mesh.materials[static_cast<size_t>(current_material)].name == wanted)
            return true;
        close_group();
        const auto found = material_index.find(std::string(wanted));
        if (found == material_index.end()) {
            zuk_log::get_log() << "unknown material " << std::string(wanted) << " in OBJ object " << name
                               << " at line " << line_number << "\n";
            return false;
        }
        obj_mesh::group added;
        added.offset = static_cast<int32_t>(mesh.vertices.size());
        added.material = found->second;
        mesh.groups.push_back(added);
        group_open = true;
        current_material = found->second;
        return true;
    }

    void close_group()
    {
        if (!group_open)
            return;
        obj_mesh::group &last = mesh.groups.back();
        last.count = static_cast<int32_t>(mesh.vertices.size()) - last.offset;
        group_open = false;
    }

    void read_library_line(std::string_view line)
    {
        line_cursor cursor(line);
        if (cursor.read_word() != "mtllib")
            return;
        const std::string library = folder + std::string(cursor.read_word());
        // A library met again would only repeat materials that the first of each name hides;
        // reading it once keeps a file of repeated lines from multiplying the library.
        if (!libraries_read.insert(library_key(library)).second)
            return;
        const zuk_memory::tmp_buffer_ref buffer = zuk_resources::read_resource_data(provider.access(library.c_str()));
        const std::string_view text(static_cast<const char *>(buffer.get_data()), buffer.get_size());
        for_each_line(text, [this](std::string_view library_line) {
            line_cursor words(library_line);
            const std::string_view first = words.read_word();
            if (first == "newmtl") {
                obj_mesh::material added;
                added.name = std::string(words.read_word());
                material_index.emplace(added.name, static_cast<int32_t>(mesh.materials.size()));
                mesh.materials.push_back(std::move(added));
            } else if (first == "map_Kd" && !mesh.materials.empty()) {
                mesh.materials.back().texture = folder + std::string(words.read_word());
            }
            return true;
        });
    }

    obj_mesh &mesh;
    const char *name;
    const std::string folder;
    zuk_resources::resources_provider &provider;

    std::vector<position_entry> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> tcs;
    int32_t current_material = -1;
    bool group_open = false;
    int line_number = 0;
    // The first material of each name, as find_material answers; kept beside the list so
    // that a long file does not search it once per line.
    std::unordered_map<std::string, int32_t> material_index;
    std::set<std::string> libraries_read;
};

} // namespace

bool obj_mesh::load(const char *name, zuk_resources::resources_provider &provider)
{
    if (!name || !*name) {
        zuk_log::get_log() << "unable to load OBJ object: no name\n";
        return false;
    }
    // Face corners of a few bytes each become whole vertices, fanned into triangles. Joined as
    // it is opened, so that a limit reached by the join gives it back.
    zuk_resources::resource_data *data = zuk_resources::access_in_load(provider, name, obj_factor);
    if (!data) {
        zuk_log::get_log() << "unable to load OBJ object " << name << ": not found\n";
        return false;
    }
    const size_t size = data->get_size();
    const zuk_memory::tmp_buffer_ref buffer = zuk_resources::read_resource_data(data);
    if (buffer.get_size() != size) {
        zuk_log::get_log() << "unable to load OBJ object " << name << ": read failed\n";
        return false;
    }
    obj_reader reader(*this, name, provider);
    return reader.read(std::string_view(static_cast<const char *>(buffer.get_data()), buffer.get_size()));
}

std::vector<obj_mesh::material>::iterator obj_mesh::find_material(std::string_view name)
{
    for (auto it = materials.begin(); it != materials.end(); ++it)
        if (it->name == name)
            return it;
    return materials.end();
}

std::vector<obj_mesh::material>::const_iterator obj_mesh::find_material(std::string_view name) const
{
    for (auto it = materials.begin(); it != materials.end(); ++it)
        if (it->name == name)
            return it;
    return materials.end();
}

std::string resolved_name(std::string_view name)
{
    const std::string fixed = zuk_resources::fix_name(std::string(name));
    std::vector<std::string_view> parts;
    std::string_view rest(fixed);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    std::string key;
    for (std::string_view part : parts) {
        if (!key.empty())
            key += '/';
        key += part;
    }
    return key;
}

std::string get_folder(std::string_view path)
{
    const size_t last = path.find_last_of("/\\");
    if (last == std::string_view::npos || last == 0)
        return {};
    std::string folder(path.substr(0, last));
    folder += '/';
    return folder;
}

} // namespace renderer
