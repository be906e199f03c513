// Compiling a post-process description: targets, textures and the operation list.

#include "engine/scene/postprocess.h"

#include "engine/formats/math_expression.h"
#include "engine/formats/parse_vec4.h"
#include "engine/log/log.h"
#include "engine/math/scalar.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/render/render_api.h"
#include "engine/render/texture.h"
#include "engine/resources/resources_provider.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>

namespace zuk_scene {
namespace {

using section = shared_postprocess::section;
using zuk_render::texture_format;

// The value of the first line with that key; null when there is none.
const std::string *find_value(const section &s, const char *key)
{
    for (const shared_postprocess::value &v : s.values)
        if (v.key == key)
            return &v.value;
    return nullptr;
}

// The key of the first line; null when the section has no lines.
const std::string *first_key(const section &s) { return s.values.empty() ? nullptr : &s.values.front().key; }

// A target may have no color or depth line, and a null pointer must not reach the log stream.
const char *text_or_null(const std::string *text) { return text ? text->c_str() : "NULL"; }

// The match is exact, case included. On failure the format is left as it was.
bool color_format_of(const std::string &text, texture_format &format)
{
    static const struct {
        const char *name;
        texture_format format;
    } names[] = {
        {"rgba", texture_format::color_rgba},       {"rgba8", texture_format::color_rgba},
        {"rgb", texture_format::color_rgb},         {"rgb8", texture_format::color_rgb},
        {"grayscale", texture_format::greyscale},   {"rgba32f", texture_format::color_rgba32f},
        {"rgb32f", texture_format::color_rgb32f},   {"r32f", texture_format::color_r32f},
    };
    for (const auto &n : names)
        if (text == n.name) {
            format = n.format;
            return true;
        }
    return false;
}

bool depth_format_of(const std::string &text, texture_format &format)
{
    if (text == "depth16")
        format = texture_format::depth16;
    else if (text == "depth24")
        format = texture_format::depth24;
    else if (text == "depth32")
        format = texture_format::depth32;
    else
        return false;
    return true;
}

// Truncates toward zero; NaN gives 0 and values beyond int saturate.
int truncate_to_int(float v)
{
    return static_cast<int>(
        zuk_math::truncate_within(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// 0..1 scaled to a byte, truncated; NaN gives 0.
std::uint8_t unit_byte(float v)
{
    // NaN fails the first comparison and becomes 0. Truncation makes 0.5 give 127 (from 127.5),
    // and 2 is clamped to 255.
    const float clamped = v > 0 ? (v < 1 ? v : 1) : 0;
    return static_cast<std::uint8_t>(clamped * 255.0f);
}

// An optional sign and the leading digits; 0 without digits. Saturates beyond int.
int parse_decimal(const std::string &text)
{
    // Leading blanks are not skipped: "640px" gives 640, but " 640" gives 0.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Once the value passes the int maximum, further digits are read but not added, so the long
    // long cannot overflow however long the text is.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value <= std::numeric_limits<int>::max())
            value = value * 10 + (text[i] - '0');
    // Negated before the range checks, so "-2147483648" keeps its exact value although its
    // positive form does not fit an int.
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Channels of the formats a description can ask for; float formats store 4 bytes each.
int channels_of(texture_format format)
{
    switch (format) {
    case texture_format::color_rgb:
    case texture_format::color_rgb32f: return 3;
    case texture_format::greyscale:
    case texture_format::color_r32f: return 1;
    default: return 4;
    }
}

bool is_float_format(texture_format format)
{
    return format == texture_format::color_r32f || format == texture_format::color_rgb32f ||
           format == texture_format::color_rgba32f;
}

// Bytes of w x h texels of n channels, or 0 when the size is empty, negative or beyond
// what the back end can build (the build then fails and says so, with nothing allocated).
std::size_t texel_bytes(int w, int h, int n, bool floats)
{
    const long long limit = zuk_render::get_render_api()->get_max_texture_dimension();
    if (w <= 0 || h <= 0 || w > limit || h > limit)
        return 0;
    // Multiplied in 64 bits: 4096 x 4096 texels of four float channels are 268435456 bytes.
    return static_cast<std::size_t>(std::uint64_t(w) * std::uint64_t(h) * unsigned(n) * (floats ? 4u : 1u));
}

// A texture of its own built from data (or none).
texture_proxy build_texture(const void *data, int w, int h, texture_format format)
{
    texture_proxy proxy;
    proxy.create();
    // A negative size turns into a huge unsigned one here, which lies beyond the back end's limit
    // just as an oversized one does.
    proxy->build(data, static_cast<unsigned>(w), static_cast<unsigned>(h), format);
    return proxy;
}

} // namespace

// Walks the sections once, in file order, and appends to the tables and operations of the
// postprocess it refers to. Operations refer to entries by index, so entries are only appended
// while it runs. A target must be declared before the section that sets it, whereas a texture may
// be bound by name before it exists.
struct postprocess::compiler {
    postprocess &pp;
    const char *file;
    const zuk_memory::load_budget &load; // the compile's own
    bool stopped = false;                // past the load's limit: nothing more is compiled
    // Maps a name to its index in the targets. The window's entry at index 0 is added by update
    // and has no name here.
    std::map<std::string, int> target_names;
    // Sampler -> texture slot; bound again before every later draw.
    std::map<std::string, int> pending_bindings;
    // taken says that some branch of the block has already been chosen; active says that the
    // branch being read is the chosen one.
    struct block {
        bool taken;
        bool active;
    };
    std::vector<block> blocks;
    // Equals the number of entries in blocks whose active is false. Each change of a block takes
    // it out of the count first and puts it back after.
    std::size_t inactive = 0; // blocks not active

    // False when a conditional block is malformed; what was compiled up to there stays.
    bool run()
    {
        for (const section &s : pp.get()->sections) {
            const std::string &type = s.type;
            // Conditional sections are handled even inside a skipped branch; otherwise the "end"
            // of a nested block would close the outer one.
            if (type == "if") {
                const bool flag = pp.condition_flag(s.name);
                blocks.push_back({flag, flag});
                inactive += !flag;
                continue;
            }
            if (type == "elif" || type == "else_if") {
                if (blocks.empty())
                    return syntax_error("else");
                block &b = blocks.back();
                // After a true "if", an "elif" finds taken set: active turns false and the count
                // goes from 0 to 1, so its sections are skipped even when its own flag is true.
                inactive -= !b.active;
                b.active = !b.taken && pp.condition_flag(s.name);
                b.taken = b.taken || b.active;
                inactive += !b.active;
                continue;
            }
            if (type == "else") {
                if (blocks.empty())
                    return syntax_error("else");
                block &b = blocks.back();
                inactive -= !b.active;
                b.active = !b.taken;
                // Marked as taken whether or not it was chosen, so a further branch after "else"
                // stays inactive.
                b.taken = true;
                inactive += !b.active;
                continue;
            }
            if (type == "end") {
                if (blocks.empty())
                    return syntax_error("end");
                inactive -= !blocks.back().active;
                blocks.pop_back();
                continue;
            }
            // Counted, not walked: a deep nest of blocks costs nothing per section.
            if (inactive > 0)
                continue;
            // The set-texture operations must precede the draw in the list. Adding them this late
            // lets the shader and texture sections before a draw come in either order.
            if (type.compare(0, 4, "draw") == 0)
                bind_pending_textures();
            compile(s);
            // The two ways to return false differ: here update discards the whole compile, while
            // after a syntax error it keeps what was compiled.
            if (stopped || load.is_spent())
                return false;
        }
        return true;
    }

    bool syntax_error(const char *what)
    {
        zuk_log::get_log() << "warning: postprocess: syntax error - " << what << " without if in file " << file
                           << "\n";
        return false;
    }

    // Every remembered binding whose sampler the last shader has becomes a set-texture op.
    void bind_pending_textures()
    {
        if (pp.shader_entries.empty())
            return;
        // Operations run in file order, so the last entry is the shader that will be set when this
        // draw runs.
        const shader_internal &shader = pp.shader_entries.back().shader;
        for (const auto &[sampler, slot] : pending_bindings) {
            const int layer = shader.get_texture_slot(sampler.c_str());
            // The binding stays pending, so a later shader that does have the sampler still gets
            // it.
            if (layer == -1)
                continue;
            // The slot index is stored, not the texture, so set_texture can swap the texture
            // without compiling again.
            pp.texture_bindings.push_back({slot, layer});
            pp.ops.push_back({op_set_texture, static_cast<int>(pp.texture_bindings.size()) - 1});
        }
    }

    void compile(const section &s)
    {
        const std::string &type = s.type;
        if (type == "target")
            add_target(s);
        else if (type == "texture")
            add_image_texture(s);
        else if (type == "procedural_texture")
            add_procedural_texture(s);
        else if (type == "set_shader")
            add_shader(s);
        else if (type == "set_target") {
            const auto it = target_names.find(s.name);
            // An unknown name falls back to index 0, which is the window.
            pp.ops.push_back({op_set_target, it == target_names.end() ? 0 : it->second});
        } else if (type == "set_texture")
            add_binding(s);
        else if (type == "clear")
            pp.ops.push_back({op_clear, 0});
        else if (type == "draw_scene")
            add_scene(s);
        else if (type == "draw_quad")
            pp.ops.push_back({op_draw_quad, 0});
        else
            zuk_log::get_log() << "warning: postprocess: unknown operation " << type << " in file " << file << "\n";
    }

    // A size expression over the screen size; fallback when absent or unreadable.
    int size_of(const section &s, const char *key, int fallback) const
    {
        const std::string *text = find_value(s, key);
        zuk_formats::math_expression expression;
        if (!text || !expression.parse(text->c_str()))
            return fallback;
        expression.set_var("screen_width", static_cast<float>(pp.width));
        expression.set_var("screen_height", static_cast<float>(pp.height));
        // Only the first component counts, and fractions are dropped: half of a screen 1281 wide
        // is 640.5 and gives 640.
        return truncate_to_int(expression.calculate().x);
    }

    void add_target(const section &s)
    {
        const int w = size_of(s, "width", static_cast<int>(pp.width));
        const int h = size_of(s, "height", static_cast<int>(pp.height));
        const int samples = size_of(s, "samples", 1);
        // The first definition of a name stays in force; the repeated one adds neither a target
        // nor textures.
        if (target_names.count(s.name)) {
            zuk_log::get_log() << "warning: postprocess: target " << s.name << " redifinition in file " << file
                               << "\n";
            return;
        }
        const std::string *color = find_value(s, "color");
        const std::string *depth = find_value(s, "depth");

        texture_format color_format = texture_format::color_rgba;
        // A bad format name costs only a warning: the target is still made, with rgba.
        if (const std::string *text = find_value(s, "color_format"); text && !color_format_of(*text, color_format)) {
            color_format = texture_format::color_rgba;
            zuk_log::get_log() << "warning: postprocess: invalid texture " << text_or_null(color) << " format" << *text
                               << "in file " << file << "\n";
            zuk_log::get_log() << "available formats: rgba, rgb, rgba32f, rgb32f, r32f\n";
        }
        texture_format depth_format = texture_format::depth16;
        if (const std::string *text = find_value(s, "depth_format"); text && !depth_format_of(*text, depth_format)) {
            depth_format = texture_format::depth16;
            zuk_log::get_log() << "warning: postprocess: invalid texture " << text_or_null(depth) << " format "
                               << *text << " in file " << file << "\n";
            zuk_log::get_log() << "available formats: depth16, depth24, depth32\n";
        }

        // Recorded before the target is appended, so the current size is the index it will get.
        // The window is already there, so the first named target is 1.
        target_names.emplace(s.name, static_cast<int>(pp.targets.size()));
        target t;
        t.fbo = proxy<zuk_render::fbo>(zuk_render::fbo());
        t.width = w;
        t.height = h;
        t.samples = samples;
        // With a zero size no textures are made, yet the target is still added, so a set_target
        // section finds its name.
        if (w != 0 && h != 0) {
            if (color) {
                provide_texture(*color, w, h, color_format, find_value(s, "init_color"));
                // Looked up after provide_texture, which may have just added the slot. Targets
                // that name the same texture get the same index and so share it.
                t.color = pp.get_texture_idx(color->c_str());
            }
            if (depth) {
                provide_texture(*depth, w, h, depth_format, nullptr);
                t.depth = pp.get_texture_idx(depth->c_str());
            }
        }
        pp.targets.push_back(std::move(t));
    }

    // A target's texture: made when its slot holds none, else reused as it is.
    void provide_texture(const std::string &name, int w, int h, texture_format format, const std::string *init_color)
    {
        // A texture given by the game or made by an earlier section is used even if its size or
        // format differs; that only produces warnings. An empty slot, as left by an earlier
        // binding, is filled below.
        const int idx = pp.get_texture_idx(name.c_str());
        if (idx >= 0 && !pp.textures[static_cast<std::size_t>(idx)].proxy.empty()) {
            const texture_internal &existing = *pp.textures[static_cast<std::size_t>(idx)].proxy;
            const shared_texture *loaded = existing.get();
            // A proxy whose texture holds no payload is compared as a 0 by 0 rgba one, so it
            // normally triggers the size warning.
            const int ew = loaded ? static_cast<int>(loaded->width) : 0;
            const int eh = loaded ? static_cast<int>(loaded->height) : 0;
            const texture_format ef = loaded ? loaded->format : texture_format::color_rgba;
            if (ew != w || eh != h)
                zuk_log::get_log() << "warning: postprocess: texture " << name << " with different size in file "
                                   << file << "\n";
            if (ef != format)
                zuk_log::get_log() << "warning: postprocess: texture " << name << " with different format in file "
                                   << file << "\n";
            return;
        }

        // Stays without data unless there is an initial color, and the texture is then built from
        // size and format alone.
        zuk_memory::tmp_buffer_ref data;
        if (init_color)
            fill_initial_color(data, name, w, h, format, *init_color);
        texture_proxy made = build_texture(data.get_data(), w, h, format);
        data.free();
        const shared_texture *built = made->get();
        // Clamping keeps a full-screen pass that samples just past an edge from blending in texels
        // of the opposite edge.
        if (built && built->handle >= 0 && !built->cube)
            zuk_render::get_render_api()->set_texture_wrap(built->handle, zuk_render::wrap_mode::clamp,
                                                           zuk_render::wrap_mode::clamp);
        pp.set_texture_slot(name.c_str(), false, made);
    }

    void fill_initial_color(zuk_memory::tmp_buffer_ref &data, const std::string &name, int w, int h,
                            texture_format format, const std::string &text)
    {
        // Only three and four channel color formats can be filled; for others the warning is
        // logged and the texture is built without data. Depth textures pass no initial color and
        // do not get here.
        const bool bytes = format == texture_format::color_rgb || format == texture_format::color_rgba;
        const bool floats = format == texture_format::color_rgb32f || format == texture_format::color_rgba32f;
        if (!bytes && !floats) {
            zuk_log::get_log() << "warning: postprocess: texture " << name << " invalid color format initialisation "
                               << file << "\n";
            return;
        }
        const zuk_math::vec4 c = zuk_formats::parse_vec4(text);
        const int n = channels_of(format);
        const std::size_t size = texel_bytes(w, h, n, floats);
        if (size == 0)
            return;
        data.allocate(size);
        // The byte count divided by the bytes of one texel: 2 x 2 texels of rgb32f take 48 bytes,
        // and 48 / 12 gives 4.
        const std::size_t texels = size / (static_cast<std::size_t>(n) * (floats ? 4 : 1));
        if (bytes) {
            // Four channels are prepared, but only the first n are copied, so an alpha value given
            // for an rgb texture is ignored.
            const std::uint8_t texel[4] = {unit_byte(c.x), unit_byte(c.y), unit_byte(c.z), unit_byte(c.w)};
            auto *out = static_cast<std::uint8_t *>(data.get_data());
            for (std::size_t i = 0; i < texels; ++i, out += n)
                std::memcpy(out, texel, static_cast<std::size_t>(n));
        } else {
            const float texel[4] = {c.x, c.y, c.z, c.w};
            auto *out = static_cast<float *>(data.get_data());
            for (std::size_t i = 0; i < texels; ++i, out += n)
                std::memcpy(out, texel, sizeof(float) * static_cast<std::size_t>(n));
        }
    }

    void add_image_texture(const section &s)
    {
        // The image name is the key of the section's first line, not its value; the section's own
        // name is the name of the slot.
        const std::string *image = first_key(s);
        if (!image)
            return;
        texture_proxy loaded;
        loaded.create();
        loaded->load(image->c_str());
        pp.set_texture_slot(s.name.c_str(), false, loaded);
    }

    void add_procedural_texture(const section &s)
    {
        const std::string *w_text = find_value(s, "width");
        const std::string *h_text = find_value(s, "height");
        if (!w_text || !h_text)
            return;
        // Plain numbers here, not expressions over the screen size as for targets, so the texture
        // keeps its size when the screen changes.
        const int w = parse_decimal(*w_text);
        const int h = parse_decimal(*h_text);
        texture_format format = texture_format::color_rgba;
        if (const std::string *text = find_value(s, "color_format"); text && !color_format_of(*text, format)) {
            format = texture_format::color_rgba;
            zuk_log::get_log() << "warning: postprocess: invalid porcedural texture " << s.name << " format" << *text
                               << "in file " << file << "\n";
            zuk_log::get_log() << "available formats: rgba, rgb, greyscale, rgba32f, rgb32f, r32f\n";
        }
        const std::string *function = find_value(s, "function");
        zuk_formats::math_expression expression;
        expression.parse(function ? function->c_str() : nullptr); // unreadable: every texel is 0
        expression.set_var("width", static_cast<float>(w));
        expression.set_var("height", static_cast<float>(h));
        // Looked up once: the texels set them by index.
        const std::size_t x_var = static_cast<std::size_t>(expression.add_var("x"));
        const std::size_t y_var = static_cast<std::size_t>(expression.add_var("y"));
        // Each texel runs the whole program again: a row's work is its texels times the
        // program's words, counted like bytes toward the compile's load.
        const std::uint64_t row_work = std::uint64_t(w > 0 ? w : 0) * (expression.program.size() + 1);

        const int n = channels_of(format);
        const bool floats = is_float_format(format);
        zuk_memory::tmp_buffer_ref data;
        // A size of 0 skips the computing, and the build below then gets no data.
        if (const std::size_t size = texel_bytes(w, h, n, floats)) {
            data.allocate(size);
            // A back end that keeps what it is handed needs room for the texels before they
            // are computed.
            if (!zuk_render::upload_fits(size)) {
                stopped = true; // the load's line says so
                return;
            }
            // Two views of one buffer, of which the format selects one. The running index counts
            // channels, not bytes, so it fits both.
            auto *bytes = static_cast<std::uint8_t *>(data.get_data());
            auto *values = static_cast<float *>(data.get_data());
            std::size_t at = 0;
            for (int y = 0; y < h; ++y) {
                // Charged before the row is computed, so an expensive texture stops between rows
                // instead of running to its end.
                if (!zuk_memory::load_budget::charge_work(row_work)) {
                    stopped = true; // the load's line says so
                    return;
                }
                // The function sees whole texel positions counted from 0, not a 0 to 1 range; it
                // can use width and height to scale them itself.
                expression.var_values[y_var] = static_cast<float>(y);
                for (int x = 0; x < w; ++x) {
                    expression.var_values[x_var] = static_cast<float>(x);
                    const zuk_math::vec4 r = expression.calculate();
                    const float c[4] = {r.x, r.y, r.z, r.w};
                    for (int k = 0; k < n; ++k, ++at) {
                        // Float formats keep the value as computed, negative or above 1; byte
                        // formats go through the clamp.
                        if (floats)
                            values[at] = c[k];
                        else
                            bytes[at] = unit_byte(c[k]);
                    }
                }
            }
        }
        texture_proxy made = build_texture(data.get_data(), w, h, format);
        data.free();
        pp.set_texture_slot(s.name.c_str(), false, made);
    }

    void add_shader(const section &s)
    {
        pp.shader_entries.emplace_back();
        pp.ops.push_back({op_set_shader, static_cast<int>(pp.shader_entries.size()) - 1});
        // The reference holds because nothing is added to the shader entries while it is in use.
        shader_entry &entry = pp.shader_entries.back();
        entry.shader.load(s.name.c_str());
        for (const shared_postprocess::value &v : s.values) {
            const int uniform = entry.shader.get_uniform_idx(v.key.c_str());
            // Keys that are not uniforms of the shader are passed over. Constants are parsed once
            // here and only applied in draw, after the variables.
            if (uniform >= 0)
                entry.constants.push_back({uniform, zuk_formats::parse_vec4(v.value)});
        }
    }

    void add_binding(const section &s)
    {
        const std::string *texture_name = first_key(s);
        if (!texture_name)
            return;
        int slot = pp.get_texture_idx(texture_name->c_str());
        if (slot < 0) {
            // A name not known yet gets an empty slot. A later section or set_texture fills that
            // same slot, so the index stored below remains right.
            pp.textures.push_back({*texture_name, false, texture_proxy()});
            slot = static_cast<int>(pp.textures.size()) - 1;
        }
        // The section's name is the sampler. Binding it again replaces the earlier texture for the
        // draws that follow, not for those already compiled.
        pending_bindings[s.name] = slot;
    }

    void add_scene(const section &s)
    {
        scene_entry entry;
        entry.pass = s.name;
        // Split at commas as written: blanks stay part of the names.
        if (const std::string *list = first_key(s); list && !list->empty()) {
            std::size_t begin = 0;
            for (;;) {
                const std::size_t comma = list->find(',', begin);
                // Without a further comma, the length computed from npos still exceeds what is
                // left, so substr takes the rest: "a,b" yields "a", then "b". Two commas in a row
                // pass an empty name.
                entry.scene_tags.add(list->substr(begin, comma - begin).c_str());
                if (comma == std::string::npos)
                    break;
                begin = comma + 1;
            }
        }
        pp.scene_entries.push_back(std::move(entry));
        pp.ops.push_back({op_draw_scene, static_cast<int>(pp.scene_entries.size()) - 1});
    }
};

void postprocess::update()
{
    // Done before the payload test, so without a description there is nothing left to draw.
    clear();
    if (!get())
        return;

    // The compile is a load of the description, at every size: what it builds and the work of
    // its procedural textures count toward the description's bytes. Past the limit nothing of
    // it stays.
    zuk_memory::load_budget load(file_name(), 0);
    const bool compiled = load.run([this, &load] {
        // Handed the description's stored bytes, as its read was.
        if (const char *name = get_name())
            if (zuk_resources::resource_data *description =
                    zuk_resources::access_in_load(zuk_resources::get_resources_provider(), name))
                description->release();

        // Target 0 is the window's own framebuffer.
        target screen;
        screen.fbo = proxy<zuk_render::fbo>(zuk_render::fbo());
        screen.width = static_cast<int>(width);
        screen.height = static_cast<int>(height);
        // Must be the first target added, because index 0 is what unknown names in set_target
        // resolve to.
        targets.push_back(std::move(screen));

        // Textures of the previous compilation go unless the game gave them.
        drop_own_textures();

        // The values follow the order of the members in compiler, so reordering those means
        // changing this line as well.
        compiler c{*this, file_name(), load, false, {}, {}, {}, 0};
        // The result is not needed: a malformed block keeps its compiled part, and the reasons to
        // discard everything are read from the flags on the next line.
        c.run();
        return !c.stopped && !load.is_spent();
    });
    if (!compiled) {
        // Same order as in unload: the targets go before the textures attached to them.
        clear();
        drop_own_textures();
        return;
    }
    // Also after a malformed block: the shaders compiled before it take their variables.
    for (int v = 0; v < static_cast<int>(variables.size()); ++v)
        map_variable(v);
}

void postprocess::drop_own_textures()
{
    // Walks backwards so that an erase does not shift slots still to be visited. The remaining
    // slots do change index, so this may only run after clear has dropped the targets and bindings
    // that hold such indices.
    for (std::size_t i = textures.size(); i-- > 0;)
        if (!textures[i].external)
            textures.erase(textures.begin() + static_cast<std::ptrdiff_t>(i));
}

} // namespace zuk_scene
