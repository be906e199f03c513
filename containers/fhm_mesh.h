#pragma once
// The model of one served-game object: scene meshes read from the NDXR, MNT and MOP2 chunks
// of an FHM model pack, each with its skeleton, animations, per-polygon parameter texture and
// a map from 4-character animation ids to mesh layers. Game thread only.

#include "engine/math/quat.h"
#include "engine/math/vec3.h"
#include "engine/math/vec4.h"
#include "engine/memory/memory_reader.h"
#include "engine/render/skeleton.h"
#include "engine/scene/animation.h"
#include "engine/scene/mesh.h"
#include "engine/scene/texture.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class fhm_mesh {
public:
    struct anim_info {
        uint32_t id = 0;
        float duration = 0;     // ms
        float inv_duration = 0; // 0 for a zero duration
        int32_t layer = 0;
    };

    struct mesh_record {
        zuk_scene::mesh_internal mesh;
        zuk_scene::texture_proxy params_texture;
        // 5 rows of polygon-count texels, row-major.
        std::vector<zuk_math::vec4> params;
        std::map<uint32_t, anim_info> animation_ids;
    };

    // A skeleton bone's local pose from the "basepose" animation, while MOP2 is read.
    struct base_pose_bone {
        int32_t parent = 0;
        zuk_math::vec3 position;
        zuk_math::quat rotation;
        zuk_math::quat inverse_rotation;
    };

    using animation_map = std::map<std::string, zuk_scene::animation>;

    // Builds the record's scene mesh from an NDXR chunk, with the skeleton and the model's
    // animations as layers. False when the chunk cannot be parsed.
    static bool read_ndxr(zuk_memory::memory_reader &reader, const zuk_render::skeleton &skeleton,
                          const animation_map &animations, mesh_record &record);
    // Appends the bones of an MNT chunk (names and parents). False, with a log line, when its
    // tables do not fit in the chunk.
    static bool read_mnt(zuk_memory::memory_reader &reader, zuk_render::skeleton &skeleton);
    // Gives the skeleton its bind pose from the "basepose" animation of a MOP2 chunk and puts
    // every other animation into the map under its name. False, with a log line, when the
    // chunk's tables do not fit in it.
    static bool read_mop2(zuk_memory::memory_reader &reader, zuk_render::skeleton &skeleton,
                          animation_map &animations);
    // Sets a copy of the handle on the mesh's layer.
    static void attach_animation(zuk_scene::mesh_internal &mesh, const zuk_scene::animation &anim, int layer);

    // (0.5, 1, 0.5) normalised: the light of the object shader.
    static const zuk_math::vec3 light_dir;

    std::vector<mesh_record> meshes;
    zuk_math::vec3 position;
    zuk_math::quat rotation;
};
