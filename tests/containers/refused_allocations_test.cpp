// The served game's models, colour packs and archives loaded with each allocation of the load
// refused in turn: each fails whole (or, for a model, goes on without a part whose own load
// stopped), gives back every byte, and leaves nothing half-built where the game looks.

#include "containers/cpk_file.h"
#include "containers/fhm_mesh.h"
#include "containers/paint_data.h"
#include "containers/qdf_resources_provider.h"
#include "containers/shared_textures.h"
#include "engine/memory/load_budget.h"
#include "engine/render/current_state.h"
#include "tests/containers/memory_resource.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/cpk_writer.h"
#include "tests/fixtures/qdf_writer.h"
#include "tests/fixtures/synthetic_model.h"
#include "tests/support/capture_log.h"
#include "tests/support/fail_injection.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string pattern(size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

class refused_pack_load : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        zuk_render::reset_current_state();
        for (const auto &[name, bytes] : fixtures::synthetic_model_files("p_kstr"))
            files.add(name, bytes);
    }
    void TearDown() override
    {
        fhm_mesh::get_invalid_mesh();
        served_textures_test::TearDown();
        zuk_render::reset_current_state();
    }
    // What a load leaves for the game besides its result: the shared textures of the packs.
    void forget_textures()
    {
        renderer::clear_shared_textures();
        renderer::get_white_texture().release();
        renderer::get_black_texture().release();
        renderer::get_flat_normal_texture().release();
    }

    test_support::capture_log log;
};

TEST_F(refused_pack_load, a_model_fails_whole_or_goes_on_without_a_stopped_part)
{
    const auto result = test_support::fail_each_allocation(
        [&] {
            fhm_mesh model;
            const bool ok = model.load_by_id("p_kstr");
            EXPECT_TRUE(ok || model.meshes.empty());
            return ok && model.meshes.size() == 1 && model.get_bones_count() == 2;
        },
        [] { return true; }, [&] { forget_textures(); },
        // The model's texture pack and each texture are loads of their own.
        test_support::fail_injection_limits{.may_succeed_refused = true});
    EXPECT_GT(result.tried, 50u);
}

TEST_F(refused_pack_load, a_colour_pack_fails_whole)
{
    files.add("paint.fhm", fixtures::synthetic_model_files().at(fixtures::model_id_base("p_kstr") + "_pcol00.fhm"));
    const auto result = test_support::fail_each_allocation(
        [&] {
            paint_data_list schemes;
            const bool ok = schemes.load("paint.fhm");
            EXPECT_TRUE(ok || (schemes.records.empty() && schemes.textures.empty()));
            return ok && schemes.records.size() == 1;
        },
        [] { return true; }, [&] { forget_textures(); },
        // Its textures are loads of their own: a refused one is an empty texture.
        test_support::fail_injection_limits{.may_succeed_refused = true});
    EXPECT_GT(result.tried, 5u);
}

TEST_F(refused_pack_load, archives_open_and_read_whole_or_not_at_all)
{
    fixtures::cpk_writer cpk_bytes;
    cpk_bytes.add(5, pattern(10, 'a')).add(2, pattern(3000, 'b')).add(3, pattern(30, 'c'));
    const std::string cpk_image = cpk_bytes.bytes();
    const auto cpk_result = test_support::fail_each_allocation(
        [&] {
        cpk_file cpk;
        if (!cpk.open_data(new test_support::memory_resource(cpk_image))) {
            EXPECT_TRUE(cpk.entries.empty());
            return false;
        }
        bool same = cpk.entries.size() == 3;
        for (int i = 0; same && i < 3; ++i) {
            std::string out(cpk.entries[size_t(i)].size, '\0');
            same = cpk.read_file(i, out.data());
        }
        return same;
    },
        // Its directory is still sorted when the sort's buffer is refused, but the load was
        // stopped there: it fails like any other.
        [] { return true; }, [] {});
    EXPECT_GT(cpk_result.tried, 3u);

    test_support::temp_dir dir;
    fixtures::qdf_writer qdf_bytes(100);
    qdf_bytes.add_at("crossing.bin", pattern(20, 1), 190).add_at("long.bin", pattern(1000, 3), 300);
    ASSERT_TRUE(qdf_bytes.write(dir.file("datafile.qdf")));
    const std::string path = dir.file("datafile.qdf");
    const auto qdf_result = test_support::fail_each_allocation([&] {
        return zuk_memory::run_load("datafile.qdf", 2000, [&] {
            qdf_resources_provider qdf;
            if (!qdf.open(path.c_str())) {
                EXPECT_EQ(qdf.get_resources_count(), 0);
                return false;
            }
            const std::unique_ptr<zuk_resources::resource_data, void (*)(zuk_resources::resource_data *)> r(
                qdf.access("long.bin"), [](zuk_resources::resource_data *d) { d->release(); });
            if (!r)
                return false;
            std::string whole(r->get_size(), '\0');
            return r->read_all(whole.data()) && whole == pattern(1000, 3);
        });
    });
    EXPECT_GT(qdf_result.tried, 3u);
}

} // namespace
