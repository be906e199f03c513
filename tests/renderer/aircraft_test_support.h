#pragma once
// Shared pieces of the aircraft tests: models made in memory (meshes with named bones and
// animations of known length, standing in for the served game's model), model packs written
// as the served game stores them, a provider that remembers the names asked for, and a
// fixture serving our shaders with a catalogue the test fills in.

#include "containers/fhm_mesh.h"
#include "engine/render/animation.h"
#include "engine/scene/animation.h"
#include "renderer/aircraft.h"
#include "renderer/aircraft_info.h"
#include "tests/containers/served_textures_test.h"
#include "tests/engine/scene/mesh_test_support.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/mnt_writer.h"
#include "tests/fixtures/mop2_writer.h"
#include "tests/fixtures/ndxr_writer.h"
#include "tests/fixtures/synthetic_model.h"
#include "tests/fixtures/tdp_writer.h"
#include "tests/support/memory_provider.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace aircraft_test {

// The id of an animation name: its first four characters as a big-endian number.
inline uint32_t anim_id(const std::string &name)
{
    uint32_t id = 0;
    for (size_t i = 0; i < 4; ++i)
        id = id << 8 | (i < name.size() ? static_cast<uint8_t>(name[i]) : 0u);
    return id;
}

// Appends a mesh made in memory: one triangle group drawing with a "default" pass (its own
// vertex buffer, so a recorded draw tells the meshes apart), root bones at (i, 0, 0) and one
// layer per animation, in the given order, each `duration` ms long and moving no bone.
inline void add_mesh(fhm_mesh &model, const std::vector<std::string> &bones, const std::vector<std::string> &anims,
                     uint32_t duration = 1000)
{
    zuk_scene::shared_mesh payload = mesh_test::triangle_groups({0});
    payload.materials.resize(1);
    payload.materials[0].add_pass("default");
    for (size_t i = 0; i < bones.size(); ++i)
        payload.skeleton.add_bone(bones[i].c_str(), {static_cast<float>(i), 0, 0}, {}, -1);

    fhm_mesh::mesh_record record;
    record.mesh.create(payload);
    record.mesh.init_instance();
    int layer = 0;
    for (const std::string &name : anims) {
        zuk_render::animation keys;
        const int bone = keys.add_bone(bones.empty() ? "none" : bones[0].c_str());
        keys.add_bone_rot_frame(bone, 0, {});
        keys.add_bone_rot_frame(bone, duration, {});
        zuk_scene::animation handle;
        handle.create(keys);
        handle.reset();
        fhm_mesh::attach_animation(record.mesh, handle, layer);
        const uint32_t id = anim_id(name);
        record.animation_ids[id] = {id, static_cast<float>(duration), 1.0f / static_cast<float>(duration), layer};
        ++layer;
    }
    model.meshes.push_back(record);
}

// The layer playing an animation of the model; fails the test when there is none.
inline zuk_scene::animation &layer_anim(fhm_mesh &model, int mesh, const std::string &name)
{
    static zuk_scene::animation none;
    none = zuk_scene::animation();
    const fhm_mesh::mesh_record &record = model.meshes.at(static_cast<size_t>(mesh));
    const auto found = record.animation_ids.find(anim_id(name));
    if (found == record.animation_ids.end()) {
        ADD_FAILURE() << "no animation " << name << " on mesh " << mesh;
        return none;
    }
    zuk_scene::animation_proxy &p = model.meshes[static_cast<size_t>(mesh)].mesh.get_anim(found->second.layer);
    return p.empty() ? none : *p;
}

inline void set_anim_time(fhm_mesh &model, int mesh, const std::string &name, uint32_t ms)
{
    fhm_mesh::mesh_record &record = model.meshes.at(static_cast<size_t>(mesh));
    record.mesh.set_anim_time(ms, record.animation_ids.at(anim_id(name)).layer);
}

inline uint32_t anim_time(const fhm_mesh &model, int mesh, const std::string &name)
{
    const fhm_mesh::mesh_record &record = model.meshes.at(static_cast<size_t>(mesh));
    return record.mesh.get_anim_time(record.animation_ids.at(anim_id(name)).layer);
}

// One mesh of a model pack: its bones (roots, bone i at (i, 0, 0) in the base pose) and its
// animations.
struct pack_mesh {
    std::vector<std::string> bones;
    std::vector<fixtures::mop2_animation> animations;
};

// An animation of three keys (32 ms) that leaves the bones where they are.
inline fixtures::mop2_animation still(const std::string &name)
{
    fixtures::mop2_animation a;
    a.name = name;
    a.rotation(0, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    return a;
}

// The files of a model id as the served game stores them: the model list naming one pack
// whose meshes (one triangle each), skeletons and animations follow the given meshes.
inline std::map<std::string, std::string> model_files(const std::string &model_id, const std::vector<pack_mesh> &meshes)
{
    fixtures::fhm_writer pack;
    fixtures::fhm_folder &root = pack.root();
    for (size_t m = 0; m < meshes.size(); ++m) {
        fixtures::ndxr_writer ndxr;
        ndxr.sphere(0, 0, 0, 100);
        fixtures::ndxr_vertex a, b, c;
        a.position = {0, 0, 0};
        b.position = {1, 0, 0};
        c.position = {0, 1, 0};
        ndxr.object("OBJ_O_part" + std::to_string(m), 0).polygon(0x1000, {a, b, c}, {0, 1, 2});
        root.chunk(ndxr.bytes());
    }
    for (const pack_mesh &mesh : meshes) {
        fixtures::mnt_writer mnt;
        for (const std::string &bone : mesh.bones)
            mnt.bone(bone);
        root.chunk(mnt.bytes());
    }
    for (const pack_mesh &mesh : meshes) {
        fixtures::mop2_writer mop2;
        fixtures::mop2_animation &base = mop2.animation("basepose");
        for (size_t i = 0; i < mesh.bones.size(); ++i)
            base.rotation(static_cast<uint16_t>(i), {0, 0, 0, 1}).position(static_cast<uint16_t>(i),
                                                                         {static_cast<float>(i), 0, 0});
        for (const fixtures::mop2_animation &a : mesh.animations)
            mop2.animations.push_back(a);
        root.chunk(mop2.bytes());
    }
    const std::string base = fixtures::model_id_base(model_id);
    return {{base + "_com.lst", fixtures::text_list_writer().entry(base + ".fhm").text()},
            {base + ".fhm", pack.bytes()}};
}

// Remembers every name opened, in order.
class recording_provider : public test_support::memory_provider {
public:
    zuk_resources::resource_data *access(const char *name) override
    {
        asked.push_back(name ? name : "NULL");
        return memory_provider::access(name);
    }
    bool was_asked(const std::string &name) const
    {
        for (const std::string &n : asked)
            if (n == name)
                return true;
        return false;
    }
    std::vector<std::string> asked;
};

// The capturing back end with our shaders served; the catalogue holds what the test adds.
class aircraft_fixture : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        if (HasFatalFailure())
            return;
        zuk_resources::set_resources_provider(&served);
        for (const char *shader : {"shaders/plane_camo.nsh", "shaders/caster.nsh", "shaders/model_common.nsh",
                                   "shaders/player_plane.nsh", "shaders/object.nsh"})
            served.add(shader, test_support::read_program_data(shader));
        renderer::aircraft_information::reset();
        renderer::aircraft_information::get();
        served.asked.clear();
        plane = std::make_unique<renderer::aircraft>();
    }
    void TearDown() override
    {
        // Everything the back end made goes back to it before it is replaced.
        plane.reset();
        fhm_mesh::get_invalid_mesh();
        renderer::aircraft_information::reset();
        served_textures_test::TearDown();
    }

    // A catalogue record for the id with built-in schemes of these paint-set numbers.
    renderer::aircraft_info &catalogue_entry(const std::string &id, const std::vector<int32_t> &paint_ids = {0})
    {
        renderer::aircraft_info info;
        info.id = id;
        for (int32_t p : paint_ids) {
            renderer::aircraft_info::color c;
            c.paint_id = p;
            info.colors.push_back(c);
        }
        auto &list = renderer::aircraft_information::get();
        list.push_back(info);
        return list.back();
    }

    void serve(const std::map<std::string, std::string> &files)
    {
        for (const auto &[name, bytes] : files)
            served.add(name, bytes);
    }

    recording_provider served;
    std::unique_ptr<renderer::aircraft> plane;
};

} // namespace aircraft_test
