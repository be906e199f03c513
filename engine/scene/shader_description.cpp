#include "engine/scene/shader_description.h"

#include "engine/formats/parse_vec4.h"
#include "engine/formats/text_parser.h"
#include "engine/log/log.h"
#include "engine/log/warnings.h"
#include "engine/render/render_api.h"
#include "engine/scene/shader_binding.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace zuk_scene {

namespace {

const char *const semantic_names[predefined_semantics_count] = {
    "zuk camera pos",
    "zuk camera rot",
    "zuk camera dir",
    "zuk bones pos",
    "zuk bones pos transform",
    "zuk bones rot",
    "zuk bones rot transform",
    "zuk bones pos texture",
    "zuk bones pos transform texture",
    "zuk bones rot texture",
    "zuk viewport",
    "zuk model pos",
    "zuk model rot",
    "zuk model scale",
};

bool is_texture_semantic(int semantic)
{
    return semantic == semantic_bones_pos_texture || semantic == semantic_bones_pos_transform_texture ||
           semantic == semantic_bones_rot_texture;
}

// The first name for a message, "NULL" when the line has none.
const char *shown_name(const char *name) { return name && *name ? name : "NULL"; }

bool has_two_names(const zuk_formats::text_parser &parser, int section)
{
    if (parser.get_section_names_count(section) < 2)
        return false;
    const char *first = parser.get_section_name(section, 0);
    const char *second = parser.get_section_name(section, 1);
    return first && *first && second && *second;
}

// Folder of a name: up to its last "/", or failing that its last "\\"; "" when neither.
std::string_view folder_of(std::string_view name)
{
    size_t cut = name.rfind('/');
    if (cut == std::string_view::npos)
        cut = name.rfind('\\');
    return cut == std::string_view::npos ? std::string_view() : name.substr(0, cut + 1);
}

// A float texture of width x 1 for bone data, filtered nearest.
void build_bone_texture(zuk_render::texture &texture, int width, zuk_render::texture_format format)
{
    // No bones, no texture: nothing would ever be written into it.
    if (width < 1)
        return;
    texture.build_texture_2d(nullptr, static_cast<unsigned>(width), 1, format, 1);
    if (texture.handle < 0)
        return;
    texture.min_filter = zuk_render::filter_nearest;
    texture.mag_filter = zuk_render::filter_nearest;
    texture.mip_filter = zuk_render::filter_nearest;
    zuk_render::get_render_api()->set_texture_filter(texture.handle, texture.min_filter, texture.mag_filter,
                                                     texture.mip_filter, texture.anisotropy);
}

// One spelling for every name of a file: "\\" read as "/", empty and "." segments dropped,
// ".." taking back the segment before it, ASCII letters in lower case (the served folder
// matches names regardless of case). The key of a folder's key followed by a name is the key
// of the folder followed by that name.
std::string file_key(std::string_view path)
{
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty() && segments.back() != "..")
                segments.pop_back();
            else
                segments.push_back(segment);
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string key;
    for (const std::string_view segment : segments) {
        if (!key.empty())
            key += '/';
        for (char c : segment)
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

// The file that includes, as an include resolves names against it: the folder as written
// (quoted in messages) and its key, each made once per file rather than once per include.
struct including_file {
    const char *name;
    std::string folder;
    std::string folder_key;
};

bool read_include(shared_shader &payload, shader_description &description, const including_file &from,
                  const char *file)
{
    const char *name = from.name;
    if (!file || !*file) {
        zuk_log::get_log() << "unable to load include in shader " << name << ": invalid filename\n";
        return false;
    }
    // A key from the folder's key: a long folder spelled with ".." is not walked again for
    // every include of it.
    const std::string key = file_key(from.folder_key + "/" + file);
    const bool cycle = std::find(description.open_files.begin(), description.open_files.end(), key) !=
                       description.open_files.end();
    if (cycle || static_cast<int>(description.open_files.size()) > max_include_depth) {
        zuk_log::get_log() << "unable to load include in shader " << name
                           << (cycle ? ": include cycle through " : ": includes nested too deeply at ") << from.folder
                           << file << "\n";
        return false;
    }
    // Its code and declarations are in the description already; expanding it once more
    // would repeat them (which the compiler refuses) and let a few files that include one
    // another several times grow without end.
    if (description.included.count(key)) {
        zuk_log::warning_ostream() << "scene shader load warning: " << from.folder << file << " included again in "
                                   << name << ", read once\n";
        return true;
    }
    const std::string path = from.folder + file;
    const std::string failure = std::string("unable to load include resource in shader ") + name;
    zuk_memory::tmp_buffer_ref data;
    if (!read_scene_resource(path.c_str(), data, failure.c_str()))
        return false;
    if (!load_nsh(payload, description, data, path.c_str(), true)) {
        zuk_log::get_log() << "unable to load include in shader " << name << ": unknown format or invalid data in "
                           << path << "\n";
        return false;
    }
    return true;
}

// False, with a log line, for a bone count that is no int.
bool read_predefined(shared_shader &payload, shader_description &description, const char *code_name,
                     const char *semantic_name, const char *option, const char *value)
{
    const int semantic = find_predefined_semantic(semantic_name);
    if (semantic < 0)
        return true;
    description.predefined[semantic] = {code_name, parse_transform_kind(option)};
    if (!is_texture_semantic(semantic))
        return true;

    const float count_value = zuk_formats::parse_vec4(value ? value : "").x;
    // Converting a float outside the int range (or NaN) is undefined.
    if (!(count_value >= -2147483648.0f && count_value < 2147483648.0f)) {
        zuk_log::get_log() << "unable to load shader " << code_name << ": invalid bone count "
                           << (value ? value : "") << "\n";
        return false;
    }
    const int count = static_cast<int>(count_value);
    prepare_bone_data_writer();
    if (!payload.bones_textures)
        payload.bones_textures = new bones_texture_pair;
    bones_texture_pair &pair = *payload.bones_textures;
    if (semantic == semantic_bones_rot_texture) {
        pair.rotations_count = count;
        build_bone_texture(pair.rotations, count, zuk_render::texture_format::color_rgba32f);
    } else {
        // Positions and position transforms share one texture; the later line sets its width.
        pair.positions_count = count;
        build_bone_texture(pair.positions, count, zuk_render::texture_format::color_rgb32f);
    }
    return true;
}

bool build_payload(shared_shader &payload, shader_description &description, const char *name)
{
    if (description.vertex_code.empty()) {
        zuk_log::get_log() << "scene shader load error: empty vertex shader in " << name << "\n";
        return false;
    }
    if (description.fragment_code.empty()) {
        zuk_log::get_log() << "scene shader load error: empty pixel shader in " << name << "\n";
        return false;
    }
    zuk_render::shader &shader = payload.shader;
    if (!shader.add_program(0, description.vertex_code.c_str()) ||
        !shader.add_program(1, description.fragment_code.c_str()))
        return false;
    if (shader.program < 0)
        return false;

    // The program's uniforms and samplers by name, the first of a name as the shader's own
    // lookups give it: every line of the description finds its own without a walk.
    std::unordered_map<std::string_view, int> uniform_index, sampler_index;
    for (size_t i = 0, samplers_seen = 0; i < shader.uniforms.size(); ++i) {
        const zuk_render::uniform &u = shader.uniforms[i];
        if (u.name.empty())
            continue;
        uniform_index.emplace(u.name, static_cast<int>(i));
        if (zuk_render::is_sampler(u.type))
            sampler_index.emplace(u.name, static_cast<int>(samplers_seen++));
    }
    auto index_in = [](const std::unordered_map<std::string_view, int> &index, const std::string &name) {
        const auto it = index.find(name);
        return it == index.end() ? -1 : it->second;
    };

    for (int j = 0; j < predefined_semantics_count; ++j) {
        const shader_description::predefined_entry &entry = description.predefined[j];
        if (entry.name.empty())
            continue;
        if (is_texture_semantic(j))
            payload.predefined.push_back({j, index_in(sampler_index, entry.name), transform_none});
        else
            payload.predefined.push_back({j, index_in(uniform_index, entry.name), entry.transform});
    }

    zuk_render::render_api_interface *api = zuk_render::get_render_api();
    const int uniforms_count = static_cast<int>(shader.uniforms.size());
    for (shared_shader::uniform_record &record : payload.uniforms) {
        auto it = description.uniforms.find(record.name);
        record.index = it == description.uniforms.end() ? -1 : index_in(uniform_index, it->second);
        if (record.index >= 0 && record.index < uniforms_count) {
            const float values[4] = {record.default_value.x, record.default_value.y, record.default_value.z,
                                     record.default_value.w};
            api->set_uniform(shader.uniform_buffer, record.index, values, 4);
        }
    }

    for (const auto &[semantics, code_name] : description.samplers) {
        const int index = index_in(sampler_index, code_name);
        if (index < 0)
            continue;
        if (payload.samplers.size() < static_cast<size_t>(index) + 1)
            payload.samplers.resize(static_cast<size_t>(index) + 1);
        payload.samplers[static_cast<size_t>(index)] = semantics;
    }

    // Each upload replaces the uniform's whole array, so only the last procedural of a
    // uniform decides its values, and only a uniform that takes vectors is uploaded: the
    // others are not evaluated. Many lines naming one large array cost one evaluation of it.
    std::unordered_map<int, const shader_description::procedural *> last_of_uniform;
    for (const shader_description::procedural &p : description.procedurals) {
        const int index = index_in(uniform_index, p.name);
        if (index >= 0)
            last_of_uniform[index] = &p;
    }
    std::vector<float> values;
    for (shader_description::procedural &p : description.procedurals) {
        const int index = index_in(uniform_index, p.name);
        if (index < 0 || last_of_uniform[index] != &p)
            continue;
        const zuk_render::uniform *u = index < uniforms_count ? &shader.uniforms[static_cast<size_t>(index)] : nullptr;
        const int n = u ? std::max(u->array_size, 0) : 0;
        if (!u || !is_vector_uniform(u->type) || n <= 0)
            continue;
        p.expression.set_var("count", static_cast<float>(n));
        values.assign(static_cast<size_t>(n) * 4, 0.0f);
        for (int i = 0; i < n; ++i) {
            p.expression.set_var("i", static_cast<float>(i));
            const zuk_math::vec4 v = p.expression.calculate();
            float *out = values.data() + static_cast<size_t>(i) * 4;
            out[0] = v.x;
            out[1] = v.y;
            out[2] = v.z;
            out[3] = v.w;
        }
        api->set_uniform(shader.uniform_buffer, index, values.data(), n * 4);
    }
    return true;
}

} // namespace

bool is_vector_uniform(zuk_render::uniform_type type)
{
    using zuk_render::uniform_type;
    return type == uniform_type::float1 || type == uniform_type::vec2 || type == uniform_type::vec3 ||
           type == uniform_type::vec4 || type == uniform_type::mat2 || type == uniform_type::mat3;
}

int parse_transform_kind(const char *text)
{
    if (!text)
        return transform_none;
    if (std::strcmp(text, "local_rot") == 0)
        return transform_local_rot;
    if (std::strcmp(text, "local") == 0)
        return transform_local;
    return transform_none;
}

int find_predefined_semantic(const char *name)
{
    if (!name)
        return -1;
    if (std::strcmp(name, "zuk camera position") == 0)
        return semantic_camera_pos;
    if (std::strcmp(name, "zuk camera rotation") == 0)
        return semantic_camera_rot;
    for (int j = 0; j < predefined_semantics_count; ++j)
        if (std::strcmp(name, semantic_names[j]) == 0)
            return j;
    return -1;
}

bool shared_shader::release()
{
    shader.release();
    predefined.clear();
    uniforms.clear();
    samplers.clear();
    if (bones_textures) {
        bones_textures->positions.release();
        bones_textures->rotations.release();
        delete bones_textures;
        bones_textures = nullptr;
    }
    last_bones_pos = nullptr;
    last_bones_rot = nullptr;
    return true;
}

bool load_nsh_default(shared_shader &payload, zuk_memory::tmp_buffer_ref &data, const char *name)
{
    // The writer is prepared by the first load that asks for it and released when the
    // last shader leaves the cache. When that first load fails (or stops at its limit), no
    // shader in the cache uses the writer, so it goes with the failed payload.
    struct writer_of_failed_load {
        shared_shader &payload;
        shader_data_texture &writer = shader_data_texture::get();
        const bool was_ready = writer.is_ready();
        bool loaded = false;
        ~writer_of_failed_load()
        {
            if (!loaded && !was_ready && payload.bones_textures)
                writer.release();
        }
    } guard{payload};
    shader_description description;
    guard.loaded = load_nsh(payload, description, data, name, false);
    return guard.loaded;
}

bool load_nsh(shared_shader &payload, shader_description &description, zuk_memory::tmp_buffer_ref &data,
              const char *name, bool inside_include)
{
    if (!name)
        name = "NULL";
    zuk_formats::text_parser parser;
    const char *text = static_cast<const char *>(data.get_data());
    parser.load_from_data(text ? text : "", data.get_size());

    description.open_files.push_back(file_key(name));
    description.included.insert(description.open_files.back());
    including_file from{name, std::string(folder_of(name)), {}};
    from.folder_key = file_key(from.folder);
    struct pop_on_exit {
        std::vector<std::string> &files;
        ~pop_on_exit() { files.pop_back(); }
    } pop{description.open_files};

    const int sections = parser.get_sections_count();
    for (int s = 0; s < sections; ++s) {
        const char *type = parser.get_section_type(s);
        const char *tag = type + (*type == '@' ? 1 : 0);
        const char *first = parser.get_section_name(s, 0);
        const char *value = parser.get_section_value(s);

        if (std::strcmp(tag, "include") == 0) {
            if (!read_include(payload, description, from, first))
                return false;
        } else if (std::strcmp(tag, "all") == 0) {
            description.vertex_code += value;
            description.fragment_code += value;
        } else if (std::strcmp(tag, "vertex") == 0) {
            description.vertex_code += value;
        } else if (std::strcmp(tag, "fragment") == 0) {
            description.fragment_code += value;
        } else if (std::strcmp(tag, "sampler") == 0) {
            if (!has_two_names(parser, s)) {
                zuk_log::get_log() << "unable to load shader " << shown_name(first) << ": invalid sampler syntax\n";
                return false;
            }
            description.samplers[parser.get_section_name(s, 1)] = first;
        } else if (std::strcmp(tag, "predefined") == 0) {
            if (!has_two_names(parser, s)) {
                zuk_log::get_log() << "unable to load shader " << shown_name(first) << ": invalid predefined syntax\n";
                return false;
            }
            if (!read_predefined(payload, description, first, parser.get_section_name(s, 1),
                                 parser.get_section_option(s), value))
                return false;
        } else if (std::strcmp(tag, "uniform") == 0) {
            if (!has_two_names(parser, s)) {
                zuk_log::get_log() << "unable to load shader " << shown_name(first) << ": invalid uniform syntax\n";
                return false;
            }
            const char *semantics = parser.get_section_name(s, 1);
            description.uniforms[semantics] = first;
            payload.uniforms.push_back(
                {semantics, -1, parse_transform_kind(parser.get_section_option(s)), zuk_formats::parse_vec4(value)});
        } else if (std::strcmp(tag, "procedural") == 0) {
            zuk_formats::math_expression expression;
            if (!first || !*first || !expression.parse(value)) {
                zuk_log::get_log() << "unable to load shader " << shown_name(first) << ": invalid procedural\n";
                return false;
            }
            description.procedurals.push_back({first, std::move(expression)});
        } else {
            zuk_log::warning_ostream() << "scene shader load warning: unsupported shader tag " << type << " in "
                                       << name << "\n";
        }
    }
    if (inside_include)
        return true;
    return build_payload(payload, description, name);
}

} // namespace zuk_scene
