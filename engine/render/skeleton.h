#pragma once
// The bone hierarchy of a model: names, parents and bind pose, and after each update
// every bone's position and rotation in model space. A plain value.

#include "engine/math/quat.h"
#include "engine/math/vec3.h"

#include <map>
#include <string>
#include <vector>

namespace zuk_render {

class skeleton {
public:
    // Index of the new bone; a negative parent makes a root. -1 for a null name or a
    // parent index not below the current bone count.
    int add_bone(const char *name, const zuk_math::vec3 &pos, const zuk_math::quat &rot, int parent);
    // First bone of that name; -1 for a null or unknown name.
    int get_bone_idx(const char *name) const;
    // World position; (0, 0, 0) for an index out of range.
    zuk_math::vec3 get_bone_pos(int idx) const;
    // Bind position; (0, 0, 0) for an index out of range.
    zuk_math::vec3 get_bone_original_pos(int idx) const;
    // Recomputes every world transform from the bones' poses (parents come first).
    void update();

    int get_bones_count() const { return static_cast<int>(bones.size()); }

    struct bone {
        zuk_math::vec3 pos;        // bind position, model space
        zuk_math::vec3 offset;     // bind position relative to the parent, in its bind frame
        zuk_math::vec3 pose_pos;   // added to the offset when posing
        zuk_math::quat pose_rot;
        int parent = -1;           // -1 for a root
        std::string name;
    };

    struct bind_rotation {
        zuk_math::quat rot;        // bind rotation, model space
        zuk_math::quat relative;   // relative to the parent's bind rotation
    };

    std::map<std::string, int> names;
    std::vector<bone> bones;
    // Empty while every bone added so far was (nearly) unrotated.
    std::vector<bind_rotation> bind_rotations;
    std::vector<zuk_math::vec3> world_positions;
    std::vector<zuk_math::quat> world_rotations;

private:
    // World position and rotation of one bone from its pose; its parent is already done.
    void update_bone(int idx);
};

} // namespace zuk_render
