// MOP2 chunk layout (little-endian):
//   16  u32 animation count n; 20, 24, 28: u32 offsets of three tables of n u32 each: the
//       byte length of each animation's data, its chunk offset, the chunk offset of its name
//   animation data (offsets from its start): 18 u16 track count of list A, 20 u16 of list B,
//       22 u16 block count, 24 u32 offset of the track lists (32 bytes per track: +6 u16 bone,
//       +8 u16 kind), 32 u32 offset of the block table (per block u32 length, u32 offset)
//   block: two u32, then per track of its list an 8-byte entry {u32 key count (low 16 bits),
//       u16, u16 offset of the keys from the block start}; keys of 4 (rotation) or 3 floats.
// Keys lie 16 ms apart from 0 in every block. Trusted: nothing. Tables must fit in what holds
// them; a block or channel that does not fit is left out with a log line. Legit data never
// shares bytes between animations, blocks or channels, so the chunk size is also a budget for
// each of them: crafted offsets pointing many of them at the same bytes cannot multiply the work.

#include "containers/chunk_text.h"
#include "containers/fhm_mesh.h"
#include "engine/log/log.h"

#include <algorithm>

namespace {

constexpr uint16_t rotation_kind = 0x407;
constexpr uint16_t position_kind = 0x305;
constexpr uint32_t key_step_ms = 16;

struct track {
    uint16_t bone = 0;
    bool rotation = false;
};

struct budget {
    uint64_t animations, blocks, keys;

    // Takes `bytes` from `left`; false (and nothing taken) when too few are left.
    static bool take(uint64_t &left, uint64_t bytes)
    {
        if (bytes > left)
            return false;
        left -= bytes;
        return true;
    }
};

zuk_log::log_base &stdout_log()
{
    static zuk_log::stdout_log log;
    return log;
}

// World transforms of the base pose: a root keeps its local pose.
void rebuild_skeleton(zuk_render::skeleton &skeleton, const std::vector<fhm_mesh::base_pose_bone> &pose)
{
    std::vector<zuk_math::vec3> positions(pose.size());
    std::vector<zuk_math::quat> rotations(pose.size());
    for (size_t i = 0; i < pose.size(); ++i) {
        const int parent = pose[i].parent;
        if (parent < 0 || static_cast<size_t>(parent) >= i) {
            positions[i] = pose[i].position;
            rotations[i] = pose[i].rotation;
        } else {
            rotations[i] = rotations[parent] * pose[i].rotation;
            positions[i] = positions[parent] + rotations[parent].rotate(pose[i].position);
        }
    }
    zuk_render::skeleton rebuilt;
    for (size_t i = 0; i < pose.size(); ++i)
        rebuilt.add_bone(skeleton.bones[i].name.c_str(), positions[i], rotations[i], skeleton.bones[i].parent);
    skeleton = rebuilt;
}

// Reads one animation: into the base pose (and the skeleton after its first block) or into `out`.
void read_animation(const zuk_memory::memory_reader &r, const std::string &name, bool base,
                    zuk_render::skeleton &skeleton, std::vector<fhm_mesh::base_pose_bone> &pose,
                    zuk_render::animation &out, budget &left)
{
    zuk_log::log_base &log = zuk_log::get_log();
    const uint64_t size = r.get_size();
    zuk_memory::memory_reader a = r;
    a.seek(18);
    const uint64_t count_a = a.read_uint16();
    const uint64_t count_b = a.read_uint16();
    const uint64_t block_count = a.read_uint16();
    const uint64_t tracks_at = std::min<uint64_t>(a.read_uint32(), size);
    a.seek(32);
    const uint64_t blocks_at = std::min<uint64_t>(a.read_uint32(), size);
    if ((count_a + count_b) * 32 > size - tracks_at || block_count * 8 > size - blocks_at) {
        log << "mop2: tables of animation '" << name << "' do not fit in its data; left out\n";
        return;
    }

    std::vector<track> tracks(count_a + count_b);
    for (size_t t = 0; t < tracks.size(); ++t) {
        a.seek(static_cast<size_t>(tracks_at + 32 * t + 6));
        tracks[t].bone = a.read_uint16();
        const uint16_t kind = a.read_uint16();
        if (kind != rotation_kind && kind != position_kind)
            stdout_log() << unsigned(kind) << "\n";
        tracks[t].rotation = kind == rotation_kind;
        if (base && tracks[t].bone < skeleton.bones.size())
            pose[tracks[t].bone].parent = skeleton.bones[tracks[t].bone].parent;
    }

    for (uint64_t b = 0; b < block_count; ++b) {
        a.seek(static_cast<size_t>(blocks_at + 8 * b));
        uint64_t length = a.read_uint32();
        const uint64_t at = a.read_uint32();
        length = at < size ? std::min(length, size - at) : 0;
        const size_t first = b == 0 || count_b == 0 ? 0 : count_a;
        const size_t listed = b == 0 || count_b == 0 ? count_a : count_b;
        if (8 + 8 * uint64_t(listed) > length || !budget::take(left.blocks, length)) {
            log << "mop2: block " << static_cast<unsigned long long>(b) << " of animation '" << name
                << "' does not fit in its data; left out\n";
            continue;
        }
        const zuk_memory::memory_reader block(length ? r.get_data() + at : nullptr, length);
        for (size_t t = 0; t < listed; ++t) {
            zuk_memory::memory_reader entry = block;
            entry.seek(8 + 8 * t);
            const uint64_t keys = entry.read_uint32() & 0xffffu;
            entry.read_uint16();
            const uint64_t keys_at = entry.read_uint16();
            const track &tr = tracks[first + t];
            if (keys == 0 || tr.bone >= skeleton.bones.size())
                continue;
            const uint64_t key_size = tr.rotation ? 16 : 12;
            if (keys_at + keys * key_size > length || !budget::take(left.keys, keys * key_size)) {
                log << "mop2: keys of bone " << unsigned(tr.bone) << " in animation '" << name
                    << "' do not fit in their block; left out\n";
                continue;
            }
            const int bone = out.add_bone(skeleton.bones[tr.bone].name.c_str());
            fhm_mesh::base_pose_bone &rest = pose[tr.bone];
            zuk_memory::memory_reader k = block;
            k.seek(static_cast<size_t>(keys_at));
            for (uint32_t key = 0; key < keys; ++key) {
                const uint32_t time = key * key_step_ms;
                if (tr.rotation) {
                    zuk_math::quat q;
                    q.x = k.read_float();
                    q.y = k.read_float();
                    q.z = k.read_float();
                    q.w = k.read_float();
                    if (base) {
                        rest.rotation = q;
                        rest.inverse_rotation = q.conjugate();
                        continue;
                    }
                    zuk_math::quat local = rest.inverse_rotation * q;
                    if (local.w < 0)
                        local = zuk_math::quat(-local.x, -local.y, -local.z, -local.w);
                    out.add_bone_rot_frame(bone, time, local);
                } else {
                    const zuk_math::vec3 p = k.read_vec3();
                    if (base)
                        rest.position = p;
                    else
                        out.add_bone_pos_frame(bone, time, p - rest.position);
                }
            }
        }
        if (base && b == 0)
            rebuild_skeleton(skeleton, pose);
    }
}

} // namespace

bool fhm_mesh::read_mop2(zuk_memory::memory_reader &reader, zuk_render::skeleton &skeleton,
                         animation_map &animations)
{
    const zuk_memory::memory_reader r(reader.get_data(), reader.get_remained());
    const uint64_t size = r.get_size();
    zuk_memory::memory_reader h = r;
    h.seek(16);
    const uint64_t count = h.read_uint32();
    const uint64_t sizes_at = std::min<uint64_t>(h.read_uint32(), size);
    const uint64_t datas_at = std::min<uint64_t>(h.read_uint32(), size);
    const uint64_t names_at = std::min<uint64_t>(h.read_uint32(), size);
    if (count * 4 > size - sizes_at || count * 4 > size - datas_at || count * 4 > size - names_at) {
        zuk_log::get_log() << "mop2: tables of " << static_cast<unsigned long long>(count)
                           << " animations do not fit in the chunk of " << static_cast<unsigned long long>(size)
                           << " bytes\n";
        return false;
    }

    std::vector<uint32_t> lengths(count), offsets(count);
    std::vector<std::string> names(count);
    size_t base_at = 0; // the last "basepose", else the first animation
    for (size_t i = 0; i < count; ++i) {
        h.seek(static_cast<size_t>(sizes_at + 4 * i));
        lengths[i] = h.read_uint32();
        h.seek(static_cast<size_t>(datas_at + 4 * i));
        offsets[i] = h.read_uint32();
        h.seek(static_cast<size_t>(names_at + 4 * i));
        names[i] = read_chunk_text(r, h.read_uint32());
        if (names[i] == "basepose")
            base_at = i;
    }

    std::vector<base_pose_bone> pose(skeleton.bones.size());
    budget left{size, size, size};
    for (size_t position = 0; position < count; ++position) {
        // The base pose goes first; the first animation takes its place in the table.
        const size_t i = position == 0 ? base_at : position == base_at ? 0 : position;
        const std::string &name = names[i];
        if (name == "swp1" || name == "swp2")
            continue;
        const uint64_t at = offsets[i];
        const uint64_t length = at < size ? std::min<uint64_t>(lengths[i], size - at) : 0;
        if (!budget::take(left.animations, length)) {
            zuk_log::get_log() << "mop2: animation '" << name << "' shares its data with others; left out\n";
            continue;
        }
        const zuk_memory::memory_reader data(length ? r.get_data() + at : nullptr, length);
        zuk_render::animation anim;
        read_animation(data, name, position == 0, skeleton, pose, anim, left);
        if (position == 0)
            continue;
        zuk_scene::animation handle;
        handle.create(anim);
        handle.reset();
        animations[name] = handle;
    }
    return true;
}
