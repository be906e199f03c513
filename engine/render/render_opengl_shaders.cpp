// Shaders and uniforms of the OpenGL back end.

#include "engine/log/log.h"
#include "engine/render/opengl_state.h"
#include "engine/render/render_opengl.h"
#include "engine/render/render_buffered_uniforms.h"
#include "engine/render/shader_source_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zuk_render {

using namespace opengl;

namespace {

// A shader's values past this are a mistake in its text, not a real need.
constexpr std::int64_t max_uniform_floats = 1 << 20;

// Extension lines go right after the #version line, which must come first.
void insert_extension_lines(std::string &text, const std::string &lines)
{
    if (lines.empty())
        return;
    std::size_t at = 0;
    std::size_t version = text.find("#version");
    // A directive counts only when nothing but blanks stands before it on its line. In a text
    // whose first line is "// #version 120", the hit there is passed over and the search goes on
    // one character later.
    while (version != std::string::npos) {
        std::size_t line_start = text.find_last_of("\n\r", version);
        line_start = line_start == std::string::npos ? 0 : line_start + 1;
        const bool only_blanks = text.find_first_not_of(" \t", line_start) == version;
        if (only_blanks) {
            std::size_t end = text.find('\n', version);
            // The directive ends the text without a newline. One is added so that the extension
            // lines start on a line of their own, and the insertion point becomes the end of the
            // text.
            if (end == std::string::npos) {
                text += '\n';
                end = text.size() - 1;
            }
            at = end + 1;
            break;
        }
        version = text.find("#version", version + 1);
    }
    // With no directive found, at is still 0 and the lines go to the very front.
    text.insert(at, lines);
}

// Reads the log of a program or of a shader, picking the matching pair of GL calls. An empty
// string means GL had nothing to tell.
std::string info_log(GLuint object, bool program)
{
    GLint length = 0;
    (program ? gl.GetProgramiv : gl.GetShaderiv)(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    (program ? gl.GetProgramInfoLog : gl.GetShaderInfoLog)(object, length, &written, text.data());
    // The length GL reports counts the closing null but written does not, so this cuts the null
    // off. The clamp keeps an odd count from growing the string or turning into a huge size.
    text.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, length)));
    return text;
}

// Compiles one stage into the program and adds its uniforms to list, by the rule
// the recorder and the capturing back end also follow.
bool compile_stage(shader_entry &entry, int stage, const char *code, std::vector<uniform> &list)
{
    shader_source_parser parser(code);
    // Both stages append to the same list, vertex first, and that order becomes the uniform
    // indices callers use. The list is filled before compiling, so it may hold entries of a stage
    // that then fails.
    add_stage_uniforms(list, parser);

    std::string lines;
    // "require" makes the compile fail where the extension is missing, while "enable" below only
    // draws a warning. The second test also rewrites the text, since the ARB extension has its own
    // name for the variable.
    if (parser.find_variable("gl_VertexID"))
        lines += "#extension GL_EXT_gpu_shader4:require\n";
    if (parser.replace_variable("gl_InstanceID", "gl_InstanceIDARB"))
        lines += "#extension GL_ARB_draw_instanced:enable\n";
    insert_extension_lines(parser.text, lines);

    const GLuint object = gl.CreateShader(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char *source = parser.text.c_str();
    gl.ShaderSource(object, 1, &source, nullptr);
    gl.CompileShader(object);
    GLint compiled = 0;
    gl.GetShaderiv(object, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        zuk_log::get_log() << "Can't compile " << (stage == 0 ? "vertex" : "pixel") << " shader: \n";
        const std::string log = info_log(object, false);
        if (!log.empty())
            zuk_log::get_log() << log << "\n";
        // The object is not yet in entry.stages, so release would not find it: it has to be
        // deleted here.
        gl.DeleteShader(object);
        return false;
    }
    gl.AttachShader(entry.program, object);
    entry.stages[stage] = object;
    return true;
}

} // namespace

// Stages are detached before they are deleted, because GL keeps a deleted shader alive while it is
// attached. The names are zeroed on the way, so a second call finds nothing to free.
void opengl::shader_entry::release()
{
    for (GLuint &stage : stages) {
        if (stage) {
            if (program)
                gl.DetachShader(program, stage);
            gl.DeleteShader(stage);
            stage = 0;
        }
    }
    if (program)
        gl.DeleteProgram(program);
    program = 0;
    uniforms.clear();
    values.clear();
}

int render_opengl::create_shader(const char *vertex_code, const char *pixel_code)
{
    if (!load_shaders())
        return -1;
    const int handle = shaders().take();
    shader_entry *entry = shaders().get(handle);
    entry->program = gl.CreateProgram();
    if (!entry->program) {
        zuk_log::get_log() << "Unable to create shader program object\n";
        shaders().give_back(handle);
        return -1;
    }
    // The pixel stage is not compiled when the vertex stage fails. From here on a failure hands
    // the entry back and returns -1.
    std::vector<uniform> list;
    if (!compile_stage(*entry, 0, vertex_code, list) || !compile_stage(*entry, 1, pixel_code, list)) {
        shaders().give_back(handle);
        return -1;
    }
    // Location, offset and slot size are placeholders until the link has succeeded. Samplers keep
    // the zero slot size, which later makes set_uniform ignore them.
    for (uniform &u : list)
        entry->uniforms.push_back({std::move(u.name), u.type, u.array_size, -1, 0, 0});
    gl.LinkProgram(entry->program);
    GLint linked = 0;
    gl.GetProgramiv(entry->program, GL_LINK_STATUS, &linked);
    if (!linked) {
        zuk_log::get_log() << "Can't link shader\n";
        const std::string log = info_log(entry->program, true);
        if (!log.empty())
            zuk_log::get_log() << log << "\n";
        shaders().give_back(handle);
        return -1;
    }

    // Uniform1i writes to the program in use, so the new program must be bound before samplers get
    // their layers.
    cache().shader = -1;
    bind_shader(handle);
    int layer = 0;
    std::int64_t floats = 0;
    for (uniform_record &u : entry->uniforms) {
        u.location = gl.GetUniformLocation(entry->program, u.name.c_str());
        if (is_sampler(u.type)) {
            // Samplers take the texture layers in list order, found or not.
            if (u.location < 0)
                zuk_log::get_log() << "Unable to set shader sampler '" << u.name << "': probably not found\n";
            else
                gl.Uniform1i(u.location, layer);
            ++layer;
            continue;
        }
        // Non-sampler values lie one after another in slots of 4 floats per element, or 16 for a
        // matrix. A float1, a vec2[3] and a mat4 get offsets 0, 4 and 16 with sizes 4, 12 and 16,
        // 32 floats in total.
        u.value_offset = static_cast<int>(floats);
        u.slot_size = (u.type == uniform_type::mat4 ? 16 : 4) * u.array_size;
        floats += u.slot_size;
        // A uniform the linker dropped stays in the list with its slot, so the indices of those
        // after it do not shift.
        if (u.location < 0)
            u.type = uniform_type::invalid;
    }
    bind_shader(-1);
    if (floats > max_uniform_floats) {
        zuk_log::get_log() << "Shader uniforms too large: " << static_cast<long long>(floats) << " floats\n";
        shaders().give_back(handle);
        return -1;
    }
    // GL starts uniforms that have no initializer at zero when it links, so a zeroed copy agrees
    // with the program from the beginning.
    entry->values.assign(static_cast<std::size_t>(floats), 0.0f);
    return handle;
}

// The count includes samplers and dropped uniforms, as the indices do.
int render_opengl::get_uniforms_count(int shader)
{
    const shader_entry *entry = shaders().get(shader);
    return entry ? static_cast<int>(entry->uniforms.size()) : 0;
}

uniform render_opengl::get_uniform(int shader, int index)
{
    const shader_entry *entry = shaders().get(shader);
    if (!entry || index < 0 || index >= static_cast<int>(entry->uniforms.size()))
        return {};
    const uniform_record &u = entry->uniforms[static_cast<std::size_t>(index)];
    return {u.name, u.type, u.array_size};
}

void render_opengl::remove_shader(int shader)
{
    if (!shaders().get(shader))
        return;
    // GL puts off deleting a program that is in use, so it is taken out of use first. Clearing the
    // cached handle also keeps a later shader under the same number from passing for the bound
    // one.
    if (cache().shader == shader) {
        gl.UseProgram(0);
        cache().shader = -1;
    }
    shaders().give_back(shader);
}

// Values live in the program itself, so the shader's handle doubles as the buffer's. Two buffers
// made for one shader therefore share their values.
int render_opengl::create_uniform_buffer(int shader) { return shaders().get(shader) ? shader : -1; }

// Nothing to free: the stored values go with the shader's entry.
void render_opengl::remove_uniform_buffer(int) {}

// Stores the values in the shader's own copy and uploads them only when they differ from it. A bad
// handle, index or count is ignored.
void render_opengl::set_uniform(int uniform_buffer, int index, const float *values, int count)
{
    shader_entry *entry = shaders().get(uniform_buffer);
    if (!entry || !values || count <= 0 || index < 0 || index >= static_cast<int>(entry->uniforms.size()))
        return;
    const uniform_record &u = entry->uniforms[static_cast<std::size_t>(index)];
    // Never past the uniform's own slot.
    const int n = std::min(count, u.slot_size);
    // Samplers end here, as their slot size is 0.
    if (n <= 0)
        return;
    float *cached = entry->values.data() + u.value_offset;
    // The comparison is by bytes and covers only the n floats given, so a shorter update leaves
    // the tail of the slot as it was.
    if (std::memcmp(cached, values, sizeof(float) * static_cast<std::size_t>(n)) == 0)
        return;
    std::memcpy(cached, values, sizeof(float) * static_cast<std::size_t>(n));

    int components = 0;
    switch (u.type) {
    case uniform_type::float1: components = 1; break;
    case uniform_type::vec2: components = 2; break;
    case uniform_type::vec3: components = 3; break;
    case uniform_type::vec4: components = 4; break;
    case uniform_type::mat4: components = 16; break;
    default: return; // mat2, mat3, samplers and uniforms the linker dropped are not uploaded
    }
    // A plain uniform takes one element even when handed a whole 4-float slot.
    const GLsizei elements = std::min(n / components, u.array_size);
    // Four floats for a single float1 give min(4 / 1, 1) = 1 element. Two floats for a vec3 give 2
    // / 3 = 0, and nothing is uploaded.
    if (elements <= 0)
        return;
    // The glUniform calls act on the program in use, so the shader is bound even when no draw
    // follows.
    bind_shader(uniform_buffer);
    switch (u.type) {
    case uniform_type::float1: gl.Uniform1fv(u.location, elements, values); break;
    case uniform_type::vec2: gl.Uniform2fv(u.location, elements, values); break;
    case uniform_type::vec3: gl.Uniform3fv(u.location, elements, values); break;
    case uniform_type::vec4: gl.Uniform4fv(u.location, elements, values); break;
    case uniform_type::mat4: gl.UniformMatrix4fv(u.location, elements, GL_FALSE, values); break;
    default: break;
    }
}

} // namespace zuk_render
