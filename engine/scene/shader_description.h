#pragma once
// Scene shaders described in .nsh files (sectioned text): the GLSL code of both stages,
// which sampler takes which texture semantics, material-settable uniforms with defaults,
// engine-supplied ("predefined") values and uniform arrays computed once from an
// expression. The payload of the shader cache holds the compiled render shader and the
// lists that per-draw binding works from.
//
// Tags: @include file | @all, @vertex, @fragment (code) | @sampler code_name semantics |
// @uniform code_name semantics [: local|local_rot] [= defaults] |
// @predefined code_name "zuk ..." [: local|local_rot] [= bone count] | @procedural code_name (expression)

#include "engine/formats/math_expression.h"
#include "engine/math/vec4.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/scene_shared.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zuk_render {
class skeleton;
}

namespace zuk_scene {

// Engine values a description can ask for; the order is the semantic number.
enum predefined_semantic : int {
    semantic_camera_pos = 0,
    semantic_camera_rot,
    semantic_camera_dir,
    semantic_bones_pos,
    semantic_bones_pos_transform,
    semantic_bones_rot,
    semantic_bones_rot_transform,
    semantic_bones_pos_texture,
    semantic_bones_pos_transform_texture,
    semantic_bones_rot_texture,
    semantic_viewport,
    semantic_model_pos,
    semantic_model_rot,
    semantic_model_scale,
    predefined_semantics_count
};

// Space a value is converted into before upload.
enum transform_kind : int { transform_none = 0, transform_local = 1, transform_local_rot = 2 };

// Float textures that hold bone data for programs that read bones from textures.
struct bones_texture_pair {
    int positions_count = 0;
    int rotations_count = 0;
    zuk_render::texture positions; // color_rgb32f, positions_count x 1, nearest
    zuk_render::texture rotations; // color_rgba32f, rotations_count x 1, nearest
    const zuk_render::skeleton *last_positions = nullptr;
    const zuk_render::skeleton *last_rotations = nullptr;
};

// The payload of the shader cache.
struct shared_shader {
    struct predefined_record {
        int semantic = 0;
        int index = -1; // uniform index; sampler index for the texture semantics
        int transform = transform_none;
    };
    struct uniform_record {
        std::string name; // semantics name under which materials address it
        int index = -1;   // render shader's uniform index, -1 when the program lacks it
        int transform = transform_none;
        zuk_math::vec4 default_value;
    };

    zuk_render::shader shader;
    std::vector<std::string> samplers; // by sampler index: its texture semantics, "" when none
    std::vector<predefined_record> predefined;
    std::vector<uniform_record> uniforms;
    bones_texture_pair *bones_textures = nullptr; // owned; null until a texture semantic asks for it
    const zuk_render::skeleton *last_bones_pos = nullptr;
    const zuk_render::skeleton *last_bones_rot = nullptr;

    // Releases the render shader, the lists and the bone-data textures. Always true.
    bool release();
};

// What one load reads from the top-level file and its includes.
struct shader_description {
    struct predefined_entry {
        std::string name; // uniform or sampler name in the code; empty when not asked for
        int transform = transform_none;
    };
    struct procedural {
        std::string name;
        zuk_formats::math_expression expression;
    };

    predefined_entry predefined[predefined_semantics_count];
    std::map<std::string, std::string> samplers; // semantics -> sampler name in the code
    std::map<std::string, std::string> uniforms; // semantics -> uniform name in the code
    std::vector<procedural> procedurals;
    std::string vertex_code;
    std::string fragment_code;
    // Names of the files being read, outermost first: stops include cycles.
    std::vector<std::string> open_files;
    // Every file this load has expanded, however its name was spelled: a file included
    // again adds nothing, so an include graph costs no more than the bytes of its files.
    std::set<std::string> included;
};

// Deepest include nesting accepted below the top-level file.
constexpr int max_include_depth = 16;

// The registered shader load function: a fresh description, then load_nsh at the top level.
bool load_nsh_default(shared_shader &payload, zuk_memory::tmp_buffer_ref &data, const char *name);
// Parses one file into the description and, at the top level, builds the payload.
bool load_nsh(shared_shader &payload, shader_description &description, zuk_memory::tmp_buffer_ref &data,
              const char *name, bool inside_include);
// Uniforms that take arrays of 4-float vectors: float, vec2 to vec4, mat2 and mat3. Not
// mat4, samplers, or a uniform the linked program does not have (invalid type).
bool is_vector_uniform(zuk_render::uniform_type type);
// "local_rot" 2, "local" 1, anything else or null 0.
int parse_transform_kind(const char *text);
// Index of a predefined semantic name ("zuk camera position" and "zuk camera rotation"
// read as their short forms); -1 when unknown.
int find_predefined_semantic(const char *name);

// Prepares the process-wide bone-data writer; the loader calls it for texture
// semantics. Defined with the writer in the shader binding.
void prepare_bone_data_writer();

template <> struct default_load_functions<shared_shader> {
    static void add() { scene_shared<shared_shader>::register_load_function(load_nsh_default); }
};

} // namespace zuk_scene
