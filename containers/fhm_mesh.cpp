// Loading a served-game model from its FHM pack or by model id, and the queries over its meshes.

#include "containers/fhm_mesh.h"

#include "containers/aircraft_paint.h"
#include "containers/fhm_file.h"
#include "containers/shared_textures.h"
#include "containers/texture_packs.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Turns the chunks of an FHM pack into scene meshes and answers index-based queries about them. A
// load by id works out resource names from the id, takes the textures first, then runs the pack
// load for each model pack on the id's list. Inside a pack, textures are registered, skeletons
// read, animations read against those skeletons, and only then are meshes built from all three.
// That order matters, because each stage uses what the one before it left behind. The resulting
// records live in `meshes`, which the queries, painting and the per-frame update share; bone
// queries look at the first record alone.
constexpr uint32_t mnt_tag = fhm_file::make_tag("MNT\0");
constexpr uint32_t mop2_tag = fhm_file::make_tag("MOP2");
constexpr uint32_t ndxr_tag = fhm_file::make_tag("NDXR");
constexpr uint32_t ntxr_tag = fhm_file::make_tag("NTXR");


zuk_memory::memory_reader reader_of(const zuk_memory::tmp_buffer_ref &bytes)
{
    return zuk_memory::memory_reader(bytes.get_data(), bytes.get_size());
}

// The model-id folder chosen by the id's prefix; empty for an id of no known form.
const char *model_id_folder(std::string_view id)
{
    // An unknown letter before the underscore falls through to the two-letter test, which cannot
    // match it because the second character is the underscore itself.
    if (id.size() >= 2 && id[1] == '_') {
        switch (id[0]) {
        case 'd': case 'o': case 'r': return "model_id/mech/airp/";
        case 'c': case 'f': case 's': return "model_id/mech/arms/";
        case 'p': return "model_id/mech/plyr/";
        case 'k': case 'w': return "model_id/mech/weap/";
        default: break;
        }
    }
    if (id.size() >= 3 && id[2] == '_') {
        const std::string_view two = id.substr(0, 2);
        if (two == "cc") return "model_id/demo/char/";
        if (two == "bg") return "model_id/demo/evbg/";
        if (two == "ic") return "model_id/demo/itec/";
        if (two == "ig") return "model_id/demo/iteg/";
    }
    // With an empty folder the caller's names start at the id itself, and the load goes on with
    // them.
    return "";
}

} // namespace

// Works in passes over the flat chunk list: one to count and to register textures, then skeletons,
// animations and finally meshes. An unreadable chunk costs only its own content; the result stays
// true once the container has opened, unless the load itself is cut short.
bool fhm_mesh::load(const char *pack_name)
{
    // Declared outside the lambda, so its destructor releases the held resource when the method
    // returns, whichever way the run ended.
    fhm_file pack;
    // Opened inside its load, whose bytes it joins: a limit reached while the load opens
    // leaves nothing open.
    zuk_memory::load_budget load(pack_name ? pack_name : "", 0);
    const bool loaded = load.run([&]() -> bool {
        if (!pack.open(pack_name ? zuk_resources::access_in_load(zuk_resources::get_resources_provider(), pack_name)
                                 : nullptr)) {
            zuk_log::get_log() << "model pack " << pack_name << " cannot be read\n";
            return false;
        }
        const int chunk_count = static_cast<int>(pack.chunks.size());
        auto tag_of = [&pack](int i) { return pack.chunks[static_cast<size_t>(i)].tag; };

        // Textures are registered in this first pass because read_ndxr looks them up by id while
        // it builds materials, wherever they sit in the pack.
        int mnt_count = 0;
        int first_ndxr = -1;
        for (int i = 0; i < chunk_count; ++i) {
            const uint32_t tag = tag_of(i);
            if (tag == mnt_tag)
                ++mnt_count;
            else if (tag == ndxr_tag && first_ndxr < 0)
                first_ndxr = i;
            else if (tag == ntxr_tag) {
                zuk_memory::tmp_buffer_ref bytes;
                if (pack.read_chunk(i, bytes))
                    renderer::add_shared_texture(bytes.get_data(), bytes.get_size(), 0);
            }
        }
        // A pack without meshes counts as loaded: its textures are already registered, and the
        // meshes from an earlier load stay as they were.
        if (first_ndxr < 0)
            return true;

        // Short chunks (tag 0) between the meshes still take a mesh slot.
        int mesh_count = 0;
        // Folder items past the end of the file read as short chunks: every slot is paid for.
        while (first_ndxr + mesh_count < chunk_count &&
               (tag_of(first_ndxr + mesh_count) == ndxr_tag || tag_of(first_ndxr + mesh_count) == 0))
            ++mesh_count;

        const size_t a = static_cast<size_t>(mesh_count);
        std::vector<zuk_render::skeleton> skeletons(a);
        std::vector<animation_map> animations(a);
        // Sized to this pack, not appended to: when an id's list names several model packs, each
        // one writes from index 0 again.
        meshes.resize(a);

        // Few skeletons are shared by blocks of meshes. With 6 meshes and 2 skeletons a block is 3
        // long: the first skeleton serves meshes 0 to 2, the second 3 to 5.
        if (mnt_count == 1 || mnt_count == 2) {
            // The k-th skeleton chunk serves meshes k·a/c onward, a/c of them.
            const int per_block = mesh_count / mnt_count;
            int k = 0;
            for (int i = 0; i < chunk_count; ++i) {
                if (tag_of(i) != mnt_tag)
                    continue;
                // `k` advances before the read, so an unreadable skeleton leaves its own block
                // empty without shifting the next one. `k` stays below mnt_count here, which keeps
                // `start` below mesh_count; the product is 64-bit so that it cannot overflow an
                // int.
                const size_t start = static_cast<size_t>(static_cast<int64_t>(k++) * mesh_count / mnt_count);
                zuk_memory::tmp_buffer_ref bytes;
                if (!pack.read_chunk(i, bytes))
                    continue;
                zuk_memory::memory_reader r = reader_of(bytes);
                read_mnt(r, skeletons[start]);
                for (int d = 1; d < per_block && start + size_t(d) < a; ++d)
                    skeletons[start + static_cast<size_t>(d)] = skeletons[start];
            }
            // A second pass, since read_mop2 needs the skeleton that read_mnt filled, and an
            // animation chunk may come before its skeleton in the pack.
            k = 0;
            for (int i = 0; i < chunk_count; ++i) {
                if (tag_of(i) != mop2_tag)
                    continue;
                // Divided by the number of skeletons, not of animation chunks, so the n-th
                // animation chunk lands on the n-th skeleton's block. With 6 meshes and 2
                // skeletons a third animation chunk gives 2 * 6 / 2 = 6, past the last mesh.
                const size_t start = static_cast<size_t>(static_cast<int64_t>(k++) * mesh_count / mnt_count);
                if (start >= a) {
                    // More animation chunks than skeletons: no mesh is left to take this one.
                    zuk_log::get_log() << "model pack " << pack_name << ": animation chunk " << i
                                       << " has no skeleton, ignored\n";
                    continue;
                }
                zuk_memory::tmp_buffer_ref bytes;
                if (!pack.read_chunk(i, bytes))
                    continue;
                zuk_memory::memory_reader r = reader_of(bytes);
                read_mop2(r, skeletons[start], animations[start]);
                for (int d = 1; d < per_block && start + size_t(d) < a; ++d)
                    animations[start + static_cast<size_t>(d)] = animations[start];
            }
        }

        // One skeleton and animation set per mesh, stored after the meshes in the same order.
        auto per_mesh = [&](uint32_t tag, int64_t from, auto &&read) {
            // Chunks are matched by position alone: slot `k` reads chunk `from + k`. A chunk with
            // another tag, or a position past the end, is skipped and the slot keeps what it had,
            // so later slots stay aligned.
            for (int k = 0; k < mesh_count; ++k) {
                const int64_t i = from + k;
                if (i >= chunk_count || tag_of(static_cast<int>(i)) != tag)
                    continue;
                zuk_memory::tmp_buffer_ref bytes;
                if (!pack.read_chunk(static_cast<int>(i), bytes))
                    continue;
                zuk_memory::memory_reader r = reader_of(bytes);
                read(r, static_cast<size_t>(k));
            }
        };
        // With first_ndxr 2 and 3 meshes, meshes are chunks 2 to 4, skeletons 5 to 7 and
        // animations 8 to 10, so mesh 1 takes chunks 3, 6 and 9. Without any skeleton chunk
        // neither branch runs, and the meshes are built with empty skeletons and no animations.
        if (mnt_count >= 3) {
            per_mesh(mnt_tag, int64_t(first_ndxr) + mesh_count,
                     [&](zuk_memory::memory_reader &r, size_t k) { read_mnt(r, skeletons[k]); });
            per_mesh(mop2_tag, int64_t(first_ndxr) + 2 * int64_t(mesh_count),
                     [&](zuk_memory::memory_reader &r, size_t k) { read_mop2(r, skeletons[k], animations[k]); });
        }
        // Must come last, as read_ndxr takes the finished skeleton and turns the animations into
        // layers. A mesh that fails is logged and keeps its slot, so the indices of the others do
        // not move.
        per_mesh(ndxr_tag, first_ndxr, [&](zuk_memory::memory_reader &r, size_t k) {
            if (!read_ndxr(r, skeletons[k], animations[k], meshes[k]))
                zuk_log::get_log() << "model pack " << pack_name << ": mesh " << static_cast<int>(k)
                                   << " cannot be read\n";
        });
        return true;
    });
    if (load.is_spent())
        meshes = std::vector<mesh_record>(); // no half-read model stays
    return loaded;
}

bool fhm_mesh::load_by_id(const char *model_id)
{
    const std::string_view id = model_id ? model_id : "";
    if (id.size() <= 2)
        return false;
    // The id is pasted twice into the resource names below, so a separator in it would lead to
    // another folder.
    if (id.find('/') != id.npos || id.find('\\') != id.npos || id.find("..") != id.npos) {
        zuk_log::get_log() << "model id " << model_id << " refused: it must not hold a path\n";
        return false;
    }

    // An id "p_abc" gives "model_id/mech/plyr/p_abc/p_abc", to which the suffixes below are added.
    const std::string base = std::string(model_id_folder(id)) + model_id + "/" + model_id;
    std::string textures = base + "_t01.tdp";
    // The "_t01" pack is preferred; "_t00" is the fallback and is not checked for beforehand.
    if (!zuk_resources::get_resources_provider().has(textures.c_str()))
        textures = base + "_t00.tdp";
    load_tdp(textures.c_str());

    const std::string list = base + "_com.lst";
    const std::vector<std::string> entries = read_text_list(list.c_str());
    // The packs the list names join this load, once per name.
    uint64_t list_size = 0;
    // Counts one byte per name beyond its text: names of 10 and 12 characters give 24.
    for (const std::string &entry : entries)
        list_size += entry.size() + 1;
    // The result of each single pack is dropped, so one unreadable model pack does not stop the
    // rest; only the outcome of the whole run decides whether the meshes are kept.
    const bool loaded = zuk_memory::run_load(list, list_size, [&] {
        for (const std::string &entry : entries) {
            // Entries are used as full resource names, not joined to the id's folder, and those
            // with other endings are passed over.
            if (has_ending(entry, "tdp"))
                load_tdp(entry.c_str());
            else if (has_ending(entry, "fhm"))
                load(entry.c_str());
        }
    });
    if (!loaded)
        meshes = std::vector<mesh_record>();
    return loaded;
}

void fhm_mesh::set_texture(int mesh_idx, const char *semantics, const zuk_scene::texture_internal &texture)
{
    if (!semantics || mesh_idx < 0 || static_cast<size_t>(mesh_idx) >= meshes.size())
        return;
    zuk_scene::mesh_internal &mesh = meshes[static_cast<size_t>(mesh_idx)].mesh;
    // Every group is changed, so setting "diffuse" here replaces the textures that read_ndxr chose
    // for each draw range.
    for (int g = 0, count = mesh.get_groups_count(); g < count; ++g)
        mesh.modify_material(g).set_texture(semantics, texture);
}

// A change to the model's position or rotation reaches the scene meshes at the next call; the pose
// is set before the animations advance.
void fhm_mesh::update(uint32_t dt)
{
    for (mesh_record &record : meshes) {
        record.mesh.set_pos(position);
        record.mesh.set_rot(rotation);
        record.mesh.update(dt);
    }
}

float fhm_mesh::get_relative_anim_time(int mesh_idx, uint32_t anim_id) const
{
    if (mesh_idx < 0 || static_cast<size_t>(mesh_idx) >= meshes.size())
        return 0.0f;
    const mesh_record &record = meshes[static_cast<size_t>(mesh_idx)];
    const auto info = record.animation_ids.find(anim_id);
    if (info == record.animation_ids.end())
        return 0.0f;
    // At 500 ms into a 2000 ms animation this is 500 * 0.0005 = 0.25. A zero duration has a stored
    // inverse of 0, so the result is 0 with no division here.
    return static_cast<float>(record.mesh.get_anim_time(info->second.layer)) * info->second.inv_duration;
}

int fhm_mesh::get_bones_count() const
{
    // -1 tells a model without meshes from one whose skeleton has no bones, which gives 0.
    return meshes.empty() ? -1 : meshes.front().mesh.skeleton.get_bones_count();
}

int fhm_mesh::get_bone_idx(const char *name) const
{
    if (!name || meshes.empty())
        return -1;
    const size_t length = std::strlen(name);
    const std::vector<zuk_render::skeleton::bone> &bones = meshes.front().mesh.skeleton.bones;
    // "arm" finds "arm_l" if that bone comes first, even when a bone named exactly "arm" follows.
    // An empty `name` matches the first named bone, which is why unnamed ones are tested for.
    for (size_t i = 0; i < bones.size(); ++i)
        if (!bones[i].name.empty() && bones[i].name.compare(0, length, name) == 0)
            return static_cast<int>(i);
    return -1;
}

zuk_math::vec3 fhm_mesh::get_bone_pos(int bone)
{
    return meshes.empty() ? zuk_math::vec3() : meshes.front().mesh.get_bone_pos(bone);
}

zuk_math::quat fhm_mesh::get_bone_rot(int bone)
{
    return meshes.empty() ? zuk_math::quat() : meshes.front().mesh.get_bone_rot(bone);
}

void fhm_mesh::apply_paint(int mesh_idx, const paint_data &paint)
{
    if (mesh_idx < 0 || static_cast<size_t>(mesh_idx) >= meshes.size())
        return;
    // The call below needs its leading "::", since the member of the same name would otherwise
    // hide the free function.
    mesh_record &record = meshes[static_cast<size_t>(mesh_idx)];
    ::apply_paint(record.mesh, record.params, record.params_texture, paint);
}

zuk_scene::mesh_internal &fhm_mesh::get_invalid_mesh()
{
    static zuk_scene::mesh_internal invalid;
    // All callers share this one object: a reference kept from an earlier call sees it reset too.
    invalid = zuk_scene::mesh_internal();
    return invalid;
}
