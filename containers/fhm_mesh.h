#pragma once
// The model of one served-game object: scene meshes read from the NDXR, MNT and MOP2 chunks
// of an FHM model pack, each with its skeleton, animations, per-polygon parameter texture and
// a map from 4-character animation ids to mesh layers. Game thread only.

#include "containers/paint_data.h"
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

    // Reads an FHM model pack through the current provider: its NTXR textures go to the
    // shared cache, its NDXR chunks become the meshes, with skeletons and animations shared
    // by blocks of meshes (one or two MNT chunks) or given one per mesh (three or more).
    // False, with nothing changed, when the pack cannot be read as a container.
    bool load(const char *pack_name);
    // Loads the model of a served-game id from its model-id folder: the texture pack, then
    // every texture pack and model pack that the id's list names, in order. False, with a
    // log line, for a null id, one of two characters or fewer, or one holding "/", "\" or
    // ".." (an id names a folder, never a path); nothing is loaded then.
    bool load_by_id(const char *model_id);

    // Gives every group of the mesh its own material copy with the texture under `semantics`.
    // Nothing for an index out of range or a null name.
    void set_texture(int mesh_idx, const char *semantics, const zuk_scene::texture_internal &texture);
    // Places every mesh at the model's position and rotation and advances its animations.
    void update(uint32_t dt);
    // Layer time over duration: 0 at the animation's start, 1 at its end; 0 for an unknown
    // mesh or id.
    float get_relative_anim_time(int mesh_idx, uint32_t anim_id) const;
    // Of the first mesh's skeleton; -1 without meshes.
    int get_bones_count() const;
    // First bone of the first mesh whose non-empty name begins with `name`; -1 for none.
    int get_bone_idx(const char *name) const;
    // World position and rotation of a bone of the first mesh; zero and identity without meshes.
    zuk_math::vec3 get_bone_pos(int bone);
    zuk_math::quat get_bone_rot(int bone);
    // Paints one mesh with a colour scheme's record; nothing for an index out of range.
    void apply_paint(int mesh_idx, const paint_data &paint);

    // An empty mesh made anew on every call, to stand in for a mesh index that does not exist;
    // nothing written to it survives the next call.
    static zuk_scene::mesh_internal &get_invalid_mesh();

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

    // The pose first: lists of models that only move touch nothing else every frame.
    zuk_math::vec3 position;
    zuk_math::quat rotation;
    std::vector<mesh_record> meshes;
};
