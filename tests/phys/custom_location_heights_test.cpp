#include "phys/world.h"

#include "tests/fixtures/bytes.h"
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
