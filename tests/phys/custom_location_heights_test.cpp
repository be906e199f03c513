#include "phys/world.h"

#include "engine/memory/load_budget.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Folders are present too, as a folder provider says of them.
class pack_files : public test_support::memory_provider {
public:
    bool has(const char *name) override
    {
        if (test_support::memory_provider::has(name))
            return true;
        const std::string folder = std::string(name) + "/";
        for (int i = 0, count = get_resources_count(); i < count; ++i)
            if (std::string(get_resource_name(i)).rfind(folder, 0) == 0)
                return true;
        return false;
    }
};

// A folder pack "locations/<name>/" with a 2 x 2 grid of quads per tile side (blocks of
// 5 x 5 heights, so 256 blocks hold 6400 heights) and the given heights file.
void add_pack(pack_files &files, const std::string &name, const std::string &tiles,
              const std::string &format, const std::string &heights)
{
    const std::string folder = "locations/" + name + "/";
    files.add(folder + "info.xml", "<location><tiles " + tiles + "/><heightmap format=\"" + format +
                                       "\"/></location>");
    files.add(folder + "height_offsets.bin", std::string(256, '\0'));
    files.add(folder + "heights.bin", heights);
}

} // namespace

TEST(custom_location, the_grid_bounds_the_height_list)
{
    const std::string grid = "quad_size=\"64\" quad_frags=\"2\" subfrags=\"2\"";
    fixtures::byte_sink floats(false);
    for (int i = 0; i < 7000; ++i)
        floats.f32(float(i));
    pack_files files;
    add_pack(files, "bytes_beyond", grid, "byte", std::string(100000, '\x07'));
    add_pack(files, "floats_beyond", grid, "float", floats.bytes());
    add_pack(files, "within", grid, "byte", std::string(100, '\x07'));
    add_pack(files, "no_grid", "", "byte", std::string(100, '\x07'));
    zuk_resources::resources_provider *previous = &zuk_resources::get_resources_provider();
    zuk_resources::set_resources_provider(&files);

    const struct {
        const char *name;
        size_t heights;
        float last;
        bool logged;
    } cases[] = {
        {"bytes_beyond", 6400, 7, true},
        {"floats_beyond", 6400, 6399, true},
        {"within", 100, 7, false},
        {"no_grid", 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::capture_log log;
        phys::world w;
        w.set_location(c.name);
        ASSERT_EQ(w.heights.size(), c.heights);
        if (c.heights) {
            EXPECT_EQ(w.heights.back(), c.last);
        }
        EXPECT_EQ(log.contains("the rest is ignored"), c.logged) << log.text();
    }
    zuk_resources::set_resources_provider(previous);
}

// A pack is outside input: its files join one load with their packed sizes. Heights deflated
// far past what their bytes may become stop that load, and none are kept.
TEST(custom_location, heights_past_the_packs_load_are_not_kept)
{
    fixtures::zip_writer zip;
    zip.add_stored("info.xml", "<location><tiles quad_size=\"64\" quad_frags=\"64\" subfrags=\"64\"/>"
                               "<heightmap format=\"byte\"/></location>");
    zip.add_stored("height_offsets.bin", std::string(256, '\0'));
    zip.add_deflated("heights.bin", std::string(size_t(32) << 20, '\x07'), 9);
    pack_files files;
    files.add("locations/deflated.zip", zip.bytes());
    zuk_resources::resources_provider *previous = &zuk_resources::get_resources_provider();
    zuk_resources::set_resources_provider(&files);
    {
        test_support::capture_log log;
        test_support::alloc_meter meter;
        phys::world w;
        w.set_location("deflated.zip");
        EXPECT_TRUE(w.heights.empty());
        EXPECT_TRUE(log.contains("location deflated.zip: the load reached its limit of")) << log.text();
        // Its limit, with the zip's bytes that the provider holds on top.
        EXPECT_LE(meter.peak(), zuk_memory::load_budget::default_factor * zip.bytes().size() +
                                    zuk_memory::load_budget::allowance + zip.bytes().size());
    }
    zuk_resources::set_resources_provider(previous);
}
