// Building the land mesh: every fragment of every quad into one vertex list and one index
// list, patches of one land texture with three index ranges each (full, half and lowest
// detail), skirts and crack fillers on the quad borders where a neighbour may be drawn at
// another detail, then the trees as four identical vertices each.

#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "renderer/location_terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace renderer {
namespace {

// Heights closer than this count as equal.
constexpr float flat_tolerance = 0.01f;

// Later code divides by subfrags and by frag_size + frag_border and sizes its lists from these
// numbers, so nothing may be built before this returns true. Each refusal is logged with the
// offending values.
bool check_sizes(const location_tiles &tiles)
{
    if (tiles.quad_size <= 0 || tiles.quad_frags <= 0 || tiles.subfrags <= 0) {
        zuk_log::get_log() << "land: quad_size, quad_frags and subfrags must be positive (" << tiles.quad_size << ", "
                           << tiles.quad_frags << ", " << tiles.subfrags << ")\n";
        return false;
    }
    // Added in 64 bits, so two large ints cannot wrap around and slip past the test.
    if (std::int64_t(tiles.frag_size) + tiles.frag_border <= 0) {
        zuk_log::get_log() << "land: frag_size + frag_border must be positive (" << tiles.frag_size << " + "
                           << tiles.frag_border << ")\n";
        return false;
    }
    // 256 x quad_frags^2 x (subfrags + 1)^2, stopping before the product could overflow.
    const std::int64_t side = std::int64_t(tiles.subfrags) + 1;
    // Single factors are tested before any product is formed, and the second product is reached
    // only if the first is within the limit. With quad_frags 8 and subfrags 8 the count is 256 *
    // 64 * 81 = 1,327,104.
    bool too_many = tiles.quad_frags > max_land_vertices || side > max_land_vertices;
    if (!too_many) {
        const std::int64_t fragments = std::int64_t(land_quad_count) * tiles.quad_frags * tiles.quad_frags;
        too_many = fragments > max_land_vertices || fragments * side * side > max_land_vertices;
    }
    if (too_many) {
        zuk_log::get_log() << "land: quad_frags " << tiles.quad_frags << " and subfrags " << tiles.subfrags
                           << " ask for more than " << static_cast<long long>(max_land_vertices) << " vertices\n";
        return false;
    }
    return true;
}

void set_shader(zuk_scene::material_internal &material, const char *shader, bool cull)
{
    zuk_scene::material_internal::pass &pass = material.get_pass(material.add_pass("default"));
    pass.set_shader(zuk_scene::shader_internal(shader));
    if (cull) {
        pass.cull = 1;
        pass.cull_mode = zuk_render::cull_order::ccw;
    }
}

// Byte `which` of texture pair `pair`; 0 outside the list.
int pair_byte(const location_tiles &tiles, std::int64_t pair, int which)
{
    // Pairs lie one after another, two entries each: entry 0 is the image number within a land
    // texture, entry 1 the land texture. Pair 5 with `which` 1 is entry 11.
    const std::int64_t at = pair * 2 + which;
    return at >= 0 && at < static_cast<std::int64_t>(tiles.texture_pairs.size())
               ? tiles.texture_pairs[static_cast<std::size_t>(at)]
               : 0;
}

// World corner of quad (row or column) `quad`, along one axis.
std::int64_t quad_origin(const location_tiles &tiles, int quad)
{
    // `quad_size` is the side of one fragment, so a quad spans quad_size * quad_frags. The grid is
    // centred on the world origin: with 16 quads a side, quad_size 1024 and quad_frags 8, quad 0
    // starts at -65536 and quad 8 at 0.
    return (std::int64_t(quad) - land_quads_per_side / 2) * tiles.quad_size * tiles.quad_frags;
}

void box_of(const zuk_math::vec3 &min, const zuk_math::vec3 &max, zuk_math::vec3 &centre, zuk_math::vec3 &half_extent)
{
    half_extent = (max - min) / 2;
    centre = min + half_extent;
}

// Walks the fragments row by row and gathers each run with the same land texture into one patch. A
// texture that returns after another one opens a new patch, since a patch is a single stretch of
// the index list. The builder collects the open patch until finish_patch() closes it.
void build_quad(const location_tiles &tiles, land_builder &builder, land_quad &quad, int r, int c)
{
    const int q = r * land_quads_per_side + c;
    const std::int64_t quad_frags = tiles.quad_frags;
    const std::int64_t stride = quad_frags * tiles.subfrags + 1;
    // A quad has its own square of height samples, `stride` to a side; neighbouring fragments
    // share the samples on their common edge, hence the single + 1. Eight fragments of eight cells
    // need 65 samples a side.
    const std::int64_t block = std::int64_t(tiles.height_block[static_cast<std::size_t>(q)]) * stride * stride;
    std::int64_t pair = std::int64_t(tiles.texture_block[static_cast<std::size_t>(q)]) * quad_frags * quad_frags;
    // Starting at -1 makes the first fragment open a patch.
    int current = -1;
    for (int fr = 0; fr < tiles.quad_frags; ++fr) {
        for (int fc = 0; fc < tiles.quad_frags; ++fc, ++pair) {
            const int t = pair_byte(tiles, pair, 1);
            if (t != current) {
                if (current >= 0) // a patch is open
                    builder.finish_patch(quad.patches.back());
                quad.patches.emplace_back();
                land_patch &patch = quad.patches.back();
                // A number past the end of the texture list leaves the patch with its default
                // texture; the fragments are still built.
                if (t < static_cast<int>(tiles.land_textures.size()))
                    patch.texture = tiles.land_textures[static_cast<std::size_t>(t)];
                // Must come before add_fragment(), which divides by this size to get its texture
                // coordinates.
                builder.set_texture_size(patch.texture.get_width(), patch.texture.get_height());
                current = t;
            }
            const float x0 = static_cast<float>(quad_origin(tiles, c) + std::int64_t(tiles.quad_size) * fc);
            const float z0 = static_cast<float>(quad_origin(tiles, r) + std::int64_t(tiles.quad_size) * fr);
            // With subfrags 8 and stride 65, fragment row 1, column 2 starts at block + 8 * (65 +
            // 2) = block + 536, which is sample row 8, column 16. The four flags tell which sides
            // lie on the quad's border.
            builder.add_fragment(pair_byte(tiles, pair, 0), block + tiles.subfrags * (fr * stride + fc), x0, z0,
                                 fc == 0, fc == tiles.quad_frags - 1, fr == 0, fr == tiles.quad_frags - 1);
        }
    }
    // The loop closes a patch only when the texture changes, so the last one is closed here.
    if (!quad.patches.empty())
        builder.finish_patch(quad.patches.back());

    // The box starts inside out, so the first patch replaces all its sides; the result is the
    // union of the patch boxes.
    zuk_math::vec3 min{1e6f, 1e6f, 1e6f}, max{-1e6f, -1e6f, -1e6f};
    for (const land_patch &patch : quad.patches) {
        const zuk_math::vec3 low = patch.box_centre - patch.box_half_extent;
        const zuk_math::vec3 high = patch.box_centre + patch.box_half_extent;
        min = {std::min(min.x, low.x), std::min(min.y, low.y), std::min(min.z, low.z)};
        max = {std::max(max.x, high.x), std::max(max.y, high.y), std::max(max.z, high.z)};
    }
    if (!quad.patches.empty())
        box_of(min, max, quad.box_centre, quad.box_half_extent);
}

// A run's points that exist in the point list.
std::int64_t run_points(const location_tiles &tiles, const location_tiles::tree_run &run)
{
    // A run that begins outside the list counts as empty, and one that reaches past the end is
    // cut: with 100 points, a run of 20 from point 90 yields 10. Counting and filling both use
    // this, so their totals agree.
    const std::int64_t points = static_cast<std::int64_t>(tiles.tree_points.size());
    if (run.first_point < 0 || run.point_count <= 0 || run.first_point >= points)
        return 0;
    return std::min<std::int64_t>(run.point_count, points - run.first_point);
}

// Counts the trees first, then writes the vertices quad by quad and records each quad's stretch of
// the index list. Needs `land_quads` at full size. With no trees, or too many, it returns before
// touching the buffers or the quads.
void build_trees(location_terrain &terrain, const location_tiles &tiles)
{
    std::int64_t total = 0;
    for (const auto &runs : tiles.tree_runs)
        for (const location_tiles::tree_run &run : runs)
            total += run_points(tiles, run);
    if (total == 0)
        return;
    // Six indices a tree, and the index count is handed on as an int.
    constexpr std::int64_t max_trees = 0x7fffffff / 6;
    if (total > max_trees) {
        zuk_log::get_log() << "land: " << static_cast<long long>(total) << " trees are more than "
                           << static_cast<long long>(max_trees) << ", none drawn\n";
        return;
    }

    std::vector<tree_vertex> vertices;
    vertices.reserve(static_cast<std::size_t>(total) * 4);
    std::uint32_t index_total = 0;
    for (int r = 0; r < land_quads_per_side; ++r) {
        for (int c = 0; c < land_quads_per_side; ++c) {
            const int q = r * land_quads_per_side + c;
            land_quad &quad = terrain.land_quads[static_cast<std::size_t>(q)];
            // Trees are stored in the same order as the quads are visited, so each quad owns one
            // unbroken index range. Changing the order here without the vertices would make quads
            // draw each other's trees.
            quad.first_tree_index = index_total;
            quad.tree_index_count = 0;
            const float x_origin = static_cast<float>(quad_origin(tiles, c));
            const float z_origin = static_cast<float>(quad_origin(tiles, r));
            for (const location_tiles::tree_run &run : tiles.tree_runs[static_cast<std::size_t>(q)]) {
                const std::int64_t count = run_points(tiles, run);
                for (std::int64_t k = 0; k < count; ++k) {
                    const location_tiles::tree_point &point =
                        tiles.tree_points[static_cast<std::size_t>(run.first_point + k)];
                    // Tree points are stored relative to their quad's corner.
                    const float x = point.x + x_origin;
                    const float z = point.z + z_origin;
                    // The height is looked up in the tiles and shares the y component with the
                    // tree's kind and the corner number. The corner is the only thing that tells
                    // the four vertices apart.
                    const float h = tree_ground_height(tiles, r, c, x, z);
                    for (int corner = 0; corner < 4; ++corner)
                        vertices.push_back({x, pack_tree_value(h, run.kind, corner), z});
                    quad.tree_index_count += 6;
                }
            }
            index_total += quad.tree_index_count;
        }
    }
    terrain.trees.set_vertex_data(vertices.data(), sizeof(tree_vertex), static_cast<int>(vertices.size()));
    call_loading_callback();

    std::vector<std::uint32_t> indices;
    indices.reserve(static_cast<std::size_t>(total) * 6);
    // Tree k owns vertices 4k to 4k + 3 and is drawn as triangles 0-1-2 and 0-2-3; tree 2 uses 8,
    // 9, 10 and 8, 10, 11. Below the limit tested above these indices fit in 32 bits.
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(total); ++k)
        for (std::uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(4 * k + corner);
    // The same clamp sets the atlas width in build_land(), so the count and the number of tiles
    // agree.
    terrain.tree_kind_count = std::clamp(tiles.tree_kind_count, 0, max_tree_kinds);
    terrain.trees.set_index_data(indices.data(), 4, static_cast<int>(indices.size()));
    call_loading_callback();
}

} // namespace

// Runs the test that build_land() starts with, so sizes can be tried without building; a refusal
// is logged here as well.
bool land_sizes_usable(const location_tiles &tiles)
{
    return check_sizes(tiles);
}

land_builder::land_builder(const location_tiles &tiles)
    : tiles(tiles), frag_border(static_cast<float>(tiles.frag_border)), frag_size(static_cast<float>(tiles.frag_size)),
      quad_size(tiles.quad_size), quad_frags(tiles.quad_frags), subfrags(tiles.subfrags)
{
}

void land_builder::set_texture_size(int texture_width, int texture_height)
{
    // An empty texture has no atlas to place fragments in; this keeps its coordinates finite.
    width = texture_width > 0 ? static_cast<float>(texture_width) : 1.0f;
    height = texture_height > 0 ? static_cast<float>(texture_height) : 1.0f;
}

// Samples outside the height list read as 0, so missing data gives ground at height 0.
float land_builder::sample(std::int64_t index) const
{
    return index >= 0 && index < static_cast<std::int64_t>(tiles.heights.size())
               ? tiles.heights[static_cast<std::size_t>(index)]
               : 0.0f;
}

// Only surface vertices are passed in. Skirt vertices copy the x and z of a corner and the lowest
// height of its edge, so they already lie inside the box.
void land_builder::widen(const land_vertex &v)
{
    box_min = {std::min(box_min.x, v.x), std::min(box_min.y, v.y), std::min(box_min.z, v.z)};
    box_max = {std::max(box_max.x, v.x), std::max(box_max.y, v.y), std::max(box_max.z, v.z)};
}

// Appends the (subfrags + 1)^2 grid vertices, then triangles to the three lists of the open patch.
// Vertices are not shared between fragments, because each fragment has its own texture
// coordinates. The grid must go in as one block before any skirt vertex, since everything below
// finds its points by offset from `first`.
void land_builder::add_fragment(int tile, std::int64_t first_sample, float x0, float z0, bool first_column,
                                bool last_column, bool first_row, bool last_row)
{
    std::vector<std::uint32_t> &full = lists[land_patch::full];
    std::vector<std::uint32_t> &half = lists[land_patch::half];
    std::vector<std::uint32_t> &lowest = lists[land_patch::lowest];
    const std::uint32_t n = static_cast<std::uint32_t>(subfrags) + 1;
    const std::int64_t stride = std::int64_t(quad_frags) * subfrags + 1;
    const std::uint32_t first = static_cast<std::uint32_t>(vertices.size());

    // Where the fragment's image sits in the land texture: frag_size pixels inside a border of
    // frag_border on every side, per_row images to a row.
    const float pitch = 2 * frag_border + frag_size;
    const std::int64_t per_row =
        static_cast<std::int64_t>(width) / (std::int64_t(tiles.frag_border) + tiles.frag_size);
    // Images are numbered row by row: with 4 to a row, tile 9 sits in row 2, column 1. A texture
    // too narrow for one image gives per_row 0, and the test then uses the first place instead of
    // dividing by zero.
    const std::int64_t row = per_row > 0 ? tile / per_row : 0;
    const std::int64_t column = per_row > 0 ? tile - row * per_row : 0;
    const float u_start = (static_cast<float>(column) * pitch + frag_border) / width;
    const float v_start = (static_cast<float>(row) * pitch + frag_border) / height;
    // The step for one cell: 64 pixels of a 512 wide texture over 8 cells is 1/64.
    const float du = ((static_cast<float>(column) * pitch + frag_border + frag_size) / width - u_start) / subfrags;
    const float dv = ((static_cast<float>(row) * pitch + frag_border + frag_size) / height - v_start) / subfrags;
    // Integer division, so fragments meet edge to edge only if quad_size is a multiple of
    // subfrags; 1024 over 8 gives cells of 128.
    const std::int64_t cell = quad_size / subfrags;

    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            land_vertex v;
            v.x = x0 + static_cast<float>(i * cell);
            v.y = sample(first_sample + j * stride + i);
            v.z = z0 + static_cast<float>(j * cell);
            v.u = u_start + static_cast<float>(i) * du;
            v.v = v_start + static_cast<float>(j) * dv;
            widen(v);
            vertices.push_back(v);
        }
    }

    // With n = 9 the corners are first + 0, + 8, + 72 and + 80.
    const std::uint32_t tl = first, tr = first + n - 1, bl = first + n * (n - 1), br = first + n * n - 1;
    const std::uint32_t corners[6] = {tl, bl, tr, tr, bl, br};
    // The lowest detail is these two triangles whatever the ground looks like; add_skirt() may add
    // to them.
    lowest.insert(lowest.end(), corners, corners + 6);

    // A flat fragment is two triangles at every detail, and needs no skirt.
    const float base = vertices[tl].y;
    // Every vertex is compared with the top left one, not with its neighbour, so a gentle slope
    // does not pass as flat.
    bool flat = true;
    for (std::uint32_t k = first; k < first + n * n && flat; ++k)
        flat = std::abs(vertices[k].y - base) <= flat_tolerance;
    if (flat) {
        full.insert(full.end(), corners, corners + 6);
        half.insert(half.end(), corners, corners + 6);
        return;
    }

    // The order of the two corners sets the winding. Going round the border this way turns every
    // skirt outwards, which matters because the land material culls by winding.
    if (first_row)
        add_skirt(tl, tr);
    if (last_row)
        add_skirt(br, bl);
    if (first_column)
        add_skirt(bl, tl);
    if (last_column)
        add_skirt(tr, br);

    const std::uint32_t cells = static_cast<std::uint32_t>(subfrags);
    for (std::uint32_t j = 0; j < cells; ++j) {
        for (std::uint32_t k = 0; k < cells; ++k) {
            // With n = 9, j = 1 and k = 2, m is first + 11, and the cell's triangles are 11, 20,
            // 12 and 12, 20, 21, counted from `first`.
            const std::uint32_t m = first + j * n + k;
            full.insert(full.end(), {m, m + n, m + 1, m + 1, m + n, m + n + 1});
        }
    }

    // Odd cell counts have no pairs of cells to merge: those fragments stay at full detail.
    if (!has_detail_levels())
        return;
    // Fills the gap under a half-detail edge whose skipped middle vertex lies lower than the
    // edge (a neighbour at full detail bends down there).
    auto filler = [&](std::uint32_t e0, std::uint32_t e1, std::uint32_t middle) {
        // The height of the straight edge halfway along. Ends at 10 and 14 give 12; a middle
        // vertex at 11 lies 1 below, so a triangle closes the gap. A middle vertex at or above the
        // edge adds nothing.
        const float mean = (vertices[e0].y + vertices[e1].y) / 2;
        if (mean - vertices[middle].y > flat_tolerance)
            half.insert(half.end(), {e0, e1, middle});
    };
    for (std::uint32_t j = 0; j < cells; j += 2) {
        for (std::uint32_t k = 0; k < cells; k += 2) {
            // Corners of a block of 2 x 2 cells: with n = 9 the first block uses vertices 0, 18, 2
            // and 20. The cell count is even here, so the last block ends exactly on the grid's
            // edge.
            const std::uint32_t a = first + j * n + k, b = a + 2 * n, c = a + 2, d = b + 2;
            half.insert(half.end(), {a, b, c, c, b, d});
            // End points run in the same direction as the skirts, so fillers face outwards too.
            // The middle of a vertical edge is the average index: (0 + 18) / 2 = 9, one grid row
            // down.
            if (first_row && j == 0)
                filler(a, c, a + 1);
            else if (last_row && j + 2 >= cells)
                filler(d, b, b + 1);
            if (first_column && k == 0)
                filler(b, a, (a + b) / 2);
            else if (last_column && k + 2 >= cells)
                filler(c, d, (c + d) / 2);
        }
    }
}

// Hangs a wall from the straight edge first-second down to the lowest height found along the
// full-detail edge, so the lowest detail leaves no gap there. It goes into the lowest list only.
void land_builder::add_skirt(std::uint32_t first, std::uint32_t second)
{
    std::vector<std::uint32_t> &lowest = lists[land_patch::lowest];
    // Index distance between neighbours along the edge, negative when the edge runs backwards:
    // with n = 9, top left to top right gives 1 and bottom left to top left gives (0 - 72) / 8 =
    // -9.
    const std::int64_t step = (std::int64_t(second) - std::int64_t(first)) / subfrags;
    float low = vertices[second].y;
    for (int k = 0; k < subfrags; ++k)
        low = std::min(low, vertices[static_cast<std::size_t>(first + k * step)].y);

    std::uint32_t previous = first;
    // An end already at the lowest height needs no lowered copy. Ends at 5 and 5 with a dip to 2
    // give two triangles; ends at 2 and 5 give one, with `previous` still the first corner; two
    // ends at the lowest height give none.
    if (std::abs(vertices[first].y - low) > flat_tolerance) {
        land_vertex lowered = vertices[first];
        lowered.y = low;
        previous = static_cast<std::uint32_t>(vertices.size());
        vertices.push_back(lowered);
        lowest.insert(lowest.end(), {first, second, previous});
    }
    if (std::abs(vertices[second].y - low) > flat_tolerance) {
        land_vertex lowered = vertices[second];
        lowered.y = low;
        const std::uint32_t s = static_cast<std::uint32_t>(vertices.size());
        vertices.push_back(lowered);
        lowest.insert(lowest.end(), {previous, second, s});
    }
}

// Moves the three lists to the end of the shared index list, one after another, and notes where
// each starts. If 384, 96 and 6 indices are added at position 1000, the ranges start at 1000, 1384
// and 1480. Lists and box are then reset for the next patch.
void land_builder::finish_patch(land_patch &patch)
{
    box_of(box_min, box_max, patch.box_centre, patch.box_half_extent);
    std::uint32_t at = static_cast<std::uint32_t>(indices.size());
    for (int level = land_patch::full; level <= land_patch::lowest; ++level) {
        const std::uint32_t count = static_cast<std::uint32_t>(lists[level].size());
        // Without detail levels the half and lowest ranges report 0 indices. Their triangles are
        // stored all the same, so `at` moves on by the real count to keep later starts right.
        patch.ranges[level] = {at, level == land_patch::full || has_detail_levels() ? count : 0};
        at += count;
        indices.insert(indices.end(), lists[level].begin(), lists[level].end());
        lists[level].clear();
    }
    box_min = {1e6f, 1e6f, 1e6f};
    box_max = {-1e6f, -1e6f, -1e6f};
}

// An estimate made from the sizes alone, without looking at heights, and without the trees. For
// subfrags 8 it reckons 81 + 36 = 117 vertices and 384 + 96 + 48 + 192 = 720 indices a fragment,
// and takes the sum three times.
uint64_t land_bytes(const location_tiles &tiles)
{
    // Negative sizes become 0 before the conversion, which would otherwise turn them into huge
    // unsigned numbers.
    const uint64_t s = uint64_t(std::max(tiles.subfrags, 0)), n = s + 1;
    const uint64_t frags = uint64_t(std::max(tiles.quad_frags, 0));
    const uint64_t fragments = uint64_t(land_quad_count) * frags * frags;
    const uint64_t vertices = n * n + 4 * n;
    const uint64_t indices = 6 * s * s + 6 * (s / 2) * (s / 2) + 4 * 3 * (s / 2) + 4 * 6 * s;
    return 3 * fragments * (vertices * sizeof(land_vertex) + indices * sizeof(uint32_t));
}

// Refuses unusable sizes before changing anything in `terrain`. The result speaks for the land
// only: trees left out for their number do not make it false.
bool build_land(location_terrain &terrain, const location_tiles &tiles)
{
    if (!check_sizes(tiles))
        return false;

    set_shader(terrain.land_material, "shaders/land.nsh", true);
    set_shader(terrain.trees_material, "shaders/trees.nsh", false);

    // The tree atlas: one 256 x 256 tile per kind, drawn into every frame.
    zuk_scene::texture_internal atlas;
    const int kinds = std::clamp(tiles.tree_kind_count, 0, max_tree_kinds);
    if (kinds > 0) {
        // Starts the atlas out fully transparent; 4 kinds make a 1024 x 256 image of 1 MB. With no
        // kinds the texture stays empty but is bound all the same.
        const std::vector<unsigned char> zeros(std::size_t(kinds) * 256 * 256 * 4, 0);
        atlas.build(zeros.data(), static_cast<unsigned>(kinds) * 256, 256, zuk_render::texture_format::color_bgra);
    }
    terrain.trees_material.set_texture("diffuse", atlas);
    terrain.up.create();
    terrain.right.create();
    terrain.trees_material.set_param(terrain.trees_material.get_param_idx("up"), terrain.up);
    terrain.trees_material.set_param(terrain.trees_material.get_param_idx("right"), terrain.right);
    call_loading_callback();

    // Drops the patches and tree ranges of an earlier build, so it has to come before build_quad()
    // and build_trees(), which fill them in.
    terrain.land_quads.assign(land_quad_count, land_quad{});
    // One builder serves all quads, so every patch range counts from the start of the one shared
    // index list.
    land_builder builder(tiles);
    for (int r = 0; r < land_quads_per_side; ++r) {
        for (int c = 0; c < land_quads_per_side; ++c)
            build_quad(tiles, builder, terrain.land_quads[static_cast<std::size_t>(r * land_quads_per_side + c)], r, c);
        // The build takes a while before anything is uploaded: the loading screen may turn.
        call_loading_callback();
    }

    // The texture coordinates follow the three position floats, hence byte 12.
    terrain.land.set_tc(0, 12, 2);
    terrain.land.set_vertex_data(builder.vertices.data(), sizeof(land_vertex), static_cast<int>(builder.vertices.size()));
    call_loading_callback();
    terrain.land.set_index_data(builder.indices.data(), 4, static_cast<int>(builder.indices.size()));
    call_loading_callback();

    // The map parts material does not depend on the tiles, so it is set up once per terrain; a
    // filled `color` proxy shows that this was done.
    if (terrain.color.empty()) {
        set_shader(terrain.map_parts_material, "shaders/map_parts.nsh", true);
        terrain.color.create();
        terrain.diffuse.create();
        terrain.specular.create();
        terrain.transform.create();
        terrain.map_parts_material.set_texture("color", terrain.color);
        terrain.map_parts_material.set_texture("diffuse", terrain.diffuse);
        terrain.map_parts_material.set_texture("specular", terrain.specular);
        terrain.map_parts_material.set_param_array(terrain.map_parts_material.get_param_idx("transform"),
                                                   terrain.transform);
    }

    build_trees(terrain, tiles);
    return true;
}

} // namespace renderer
