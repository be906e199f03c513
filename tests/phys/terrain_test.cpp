#include "phys/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using phys::world;

namespace {

// Tiles of m x m cells; world x of corner (tile t, i) is (t m + i) cell - half.
struct grid {
    int quad_size, quad_frags, subfrags;
    int m() const { return quad_frags * subfrags; }
    float cell() const { return static_cast<float>(quad_size / subfrags); }
    float half() const { return static_cast<float>(quad_size * quad_frags * 8); }
};

// Every tile its own block, heights on the plane h = a x + b z + c.
void fill_plane(world &w, const grid &g, float a, float b, float c)
{
    w.quad_size = g.quad_size;
    w.quad_frags = g.quad_frags;
    w.subfrags = g.subfrags;
    const int m = g.m(), row = m + 1;
    w.heights.assign(static_cast<size_t>(256) * row * row, 0);
    for (int tz = 0; tz < 16; ++tz)
        for (int tx = 0; tx < 16; ++tx) {
            int block = tz * 16 + tx;
            w.tile_table[block] = static_cast<uint8_t>(block);
            for (int j = 0; j <= m; ++j)
                for (int i = 0; i <= m; ++i) {
                    float x = (tx * m + i) * g.cell() - g.half();
                    float z = (tz * m + j) * g.cell() - g.half();
                    w.heights[static_cast<size_t>(block) * row * row + j * row + i] = a * x + b * z + c;
                }
        }
}

} // namespace

TEST(terrain, a_plane_interpolates_exactly)
{
    const grid g{64, 2, 4}; // cells of 16, 128 cells per side, half 1024
    world w;
    fill_plane(w, g, 0.25f, -0.5f, 40);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-1024.0f, 1024.0f - 16.0f);
    for (int n = 0; n < 2000; ++n) {
        float x = place(random), z = place(random);
        float expected = 0.25f * x - 0.5f * z + 40;
        ASSERT_NEAR(w.get_height(x, z, false), expected, 2e-3f) << x << ", " << z;
    }
    // corners and tile edges
    EXPECT_FLOAT_EQ(w.get_height(-1024, -1024, false), 0.25f * -1024 + 512 + 40);
    EXPECT_NEAR(w.get_height(0, 0, false), 40, 1e-4f);
    EXPECT_NEAR(w.get_height(128, -256, false), 32 + 128 + 40, 1e-3f);
}

TEST(terrain, edges_of_the_default_grid)
{
    // 1024 / 8 / 8: cells of 128, 1024 per side, half 65536; all tiles share block 0
    world w;
    w.quad_size = 1024;
    w.quad_frags = 8;
    w.subfrags = 8;
    w.heights.assign(65 * 65, 7.0f);
    EXPECT_EQ(w.get_height(-65536, 0, false), 7.0f);        // cell 0
    EXPECT_EQ(w.get_height(65407.9f, 0, false), 7.0f);      // cell 1022, the last allowed
    EXPECT_EQ(w.get_height(65408, 0, false), 0.0f);         // cell 1023
    EXPECT_EQ(w.get_height(0, 65408, false), 0.0f);
    EXPECT_EQ(w.get_height(-70000, 0, false), 0.0f);
}

TEST(terrain, tiles_sharing_a_block_share_heights)
{
    const grid g{64, 2, 4};
    world w;
    fill_plane(w, g, 0.1f, 0.3f, 0);
    w.tile_table[5 * 16 + 9] = w.tile_table[2 * 16 + 3]; // tile (9, 5) uses tile (3, 2)'s block
    const float tile = g.m() * g.cell();
    for (float dx : {1.0f, 20.5f, 100.0f})
        for (float dz : {3.0f, 64.25f}) {
            float x0 = 3 * tile - g.half() + dx, z0 = 2 * tile - g.half() + dz;
            float x1 = 9 * tile - g.half() + dx, z1 = 5 * tile - g.half() + dz;
            EXPECT_EQ(w.get_height(x0, z0, false), w.get_height(x1, z1, false));
        }
}

TEST(terrain, bad_numbers_and_short_heights_give_zero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    world empty;
    EXPECT_EQ(empty.get_height(0, 0, true), 0.0f);

    world w;
    w.quad_size = 1024;
    w.quad_frags = 8;
    w.subfrags = 8;
    w.heights.assign(65 * 65, 3.0f);
    for (float v : {nan, inf, -inf, 1e30f, -1e30f, 3e9f}) {
        EXPECT_EQ(w.get_height(v, 0, true), 0.0f) << v;
        EXPECT_EQ(w.get_height(0, v, false), 0.0f) << v;
    }

    // a tile pointing at block 1 of a single block, and a block cut short
    w.tile_table[0] = 1;
    EXPECT_EQ(w.get_height(-65000, -65000, false), 0.0f);
    EXPECT_EQ(w.get_height(0, 0, false), 3.0f);
    w.heights.resize(65 * 64);
    EXPECT_EQ(w.get_height(0, 0, false), 3.0f);    // row 0 of the block is there
    EXPECT_EQ(w.get_height(8100, 8150, false), 0.0f); // the top row of the tile is not

    // tile numbers a custom pack may give: zero, negative, or so large their products overflow
    struct numbers {
        int quad_size, quad_frags, subfrags;
    } table[] = {{0, 8, 8}, {1024, 0, 8}, {1024, 8, 0}, {4, 8, 8}, {-1024, 8, 8},
                 {0x7fffffff, 0x7fffffff, 1}, {0x7fffffff, 1, 0x7fffffff}, {1024, 0x40000000, 8}};
    for (const numbers &n : table) {
        w.quad_size = n.quad_size;
        w.quad_frags = n.quad_frags;
        w.subfrags = n.subfrags;
        for (float x : {0.0f, -5000.0f, 1e9f})
            EXPECT_TRUE(std::isfinite(w.get_height(x, x, true)));
    }
}
