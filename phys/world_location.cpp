#include "phys/world.h"

#include "containers/custom_locations.h"
#include "containers/fhm_file.h"
#include "containers/xml.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace phys {

namespace {

// Placement chunk ("_mpt" file), little-endian: 128 bytes not read, u32 record count at 128,
// 16 bytes not read, then from 148 records of 16 bytes {x, y, z, turn about the vertical axis}.
// The count is capped by the records the chunk holds.
constexpr size_t placement_records = 148;
constexpr size_t placement_record_size = 16;

zuk_memory::tmp_buffer_ref read_chunk(const fhm_file &file, int index)
{
    zuk_memory::tmp_buffer_ref bytes;
    file.read_chunk(index, bytes);
    return bytes;
}

bool open_fhm(fhm_file &file, const std::string &name)
{
    zuk_resources::resource_data *data = zuk_resources::get_resources_provider().access(name.c_str());
    return data && file.open(data);
}

} // namespace

void world::set_location(const std::string &name)
{
    heights.clear();
    meshes.clear();
    objects.clear();
    quadtree = zuk_math::quadtree();
    quad_size = 1024;
    quad_frags = 8;
    subfrags = 8;

    if (is_custom_location(name)) {
        load_custom_location(name);
        return;
    }
    load_map(name);
}

// A custom pack: "info.xml" gives the tile numbers and the height format, "height_offsets.bin"
// the tile table, "heights.bin" the heights. No collision meshes, no placed objects.
void world::load_custom_location(const std::string &name)
{
    zuk_resources::resources_provider &pack = get_custom_location_provider(name);
    // The pack is outside input: its files join one load with their packed sizes as they are
    // read, and heights that load cut short are not kept.
    zuk_memory::load_budget load("location " + name, 0);
    const bool loaded = load.run([&] { return read_custom_location(pack, name); });
    if (!loaded || load.is_spent())
        heights = std::vector<float>();
}

bool world::read_custom_location(zuk_resources::resources_provider &pack, const std::string &name)
{
    pugi::xml_document info;
    if (!load_xml(zuk_resources::access_in_load(pack, "info.xml"), info)) {
        zuk_log::get_log() << "location " << name.c_str() << ": no readable info.xml\n";
        return false;
    }
    pugi::xml_node root = info.document_element();
    pugi::xml_node tiles = root.child("tiles");
    quad_size = tiles.attribute("quad_size").as_int(0);
    quad_frags = tiles.attribute("quad_frags").as_int(0);
    subfrags = tiles.attribute("subfrags").as_int(0);
    pugi::xml_node heightmap = root.child("heightmap");
    const std::string format = heightmap.attribute("format").as_string();
    pugi::xml_attribute scale_attribute = heightmap.attribute("scale");
    const float scale = scale_attribute ? parse_xml_float(scale_attribute.value()) : 1.0f;

    zuk_memory::tmp_buffer_ref table =
        zuk_resources::read_resource_data(zuk_resources::access_in_load(pack, "height_offsets.bin"));
    if (table.get_size() >= tile_table.size())
        table.copy_to(tile_table.data(), tile_table.size());

    const size_t height_size = format == "byte" ? 1 : format == "float" ? 4 : 0;
    if (!height_size) {
        zuk_log::get_log() << "location " << name.c_str() << ": unknown height format " << format.c_str() << "\n";
        return false;
    }
    // The tile table selects at most 256 blocks of (m + 1) x (m + 1) heights; heights past
    // them are never looked at, so the grid, not the file, bounds the list.
    uint64_t grid_heights = 0;
    if (quad_frags > 0 && subfrags > 0) {
        const uint64_t row = uint64_t(quad_frags) * uint64_t(subfrags) + 1;
        grid_heights = row > (uint64_t(1) << 26) ? UINT64_MAX : 256 * row * row;
    }
    struct releaser {
        void operator()(zuk_resources::resource_data *r) const { r->release(); }
    };
    const std::unique_ptr<zuk_resources::resource_data, releaser> file(
        zuk_resources::access_in_load(pack, "heights.bin"));
    if (!file)
        return false;
    const uint64_t file_heights = file->get_size() / height_size;
    if (file_heights > grid_heights)
        zuk_log::get_log() << "location " << name.c_str() << ": heights.bin holds " << file_heights
                           << " heights, its grid uses " << grid_heights << "; the rest is ignored\n";
    const size_t count = static_cast<size_t>(std::min(file_heights, grid_heights));
    zuk_memory::tmp_buffer_ref bytes(count * height_size);
    if (!count || !file->read_chunk(bytes.get_data(), bytes.get_size(), 0))
        return false;
    zuk_memory::memory_reader reader(bytes.get_data(), bytes.get_size());
    heights.resize(count);
    for (float &h : heights)
        h = height_size == 1 ? static_cast<float>(reader.read_uint8()) * scale : reader.read_float();
    return true;
}

// The served game's map: "Map/<name>.fhm" holds the tile table (chunk 4), the heights
// (chunk 5, little-endian floats) and the "COLH" collision meshes; "Map/<name>_mpt.fhm" places
// copies of them (chunk i places mesh i).
void world::load_map(const std::string &name)
{
    fhm_file map;
    if (!open_fhm(map, "Map/" + name + ".fhm"))
        return;
    const int count = static_cast<int>(map.chunks.size());
    if (count > 4) {
        zuk_memory::tmp_buffer_ref table = read_chunk(map, 4);
        tile_table.fill(0); // a short table reads as zeros beyond its end
        if (!table.empty())
            std::memcpy(tile_table.data(), table.get_data(), std::min(table.get_size(), tile_table.size()));
    }
    if (count > 5) {
        zuk_memory::tmp_buffer_ref bytes = read_chunk(map, 5);
        zuk_memory::memory_reader reader(bytes.get_data(), bytes.get_size());
        heights.resize(bytes.get_size() / 4);
        for (float &h : heights)
            h = reader.read_float();
    }
    for (int i = 0; i < count; ++i) {
        if (map.chunks[i].tag != fhm_file::make_tag("COLH"))
            continue;
        zuk_memory::tmp_buffer_ref bytes = read_chunk(map, i);
        meshes.emplace_back();
        meshes.back().load(bytes.get_data(), bytes.get_size());
    }
    map.close();
    load_placements(name);
}

void world::load_placements(const std::string &name)
{
    fhm_file placements;
    if (!open_fhm(placements, "Map/" + name + "_mpt.fhm"))
        return;
    const size_t count = std::min(placements.chunks.size(), meshes.size());
    for (size_t i = 0; i < count; ++i) {
        zuk_memory::tmp_buffer_ref bytes = read_chunk(placements, static_cast<int>(i));
        zuk_memory::memory_reader reader(bytes.get_data(), bytes.get_size());
        reader.seek(128);
        size_t records = reader.read_uint32();
        size_t present = bytes.get_size() > placement_records
                             ? (bytes.get_size() - placement_records) / placement_record_size
                             : 0;
        records = std::min(records, present);
        const collision_mesh &mesh = meshes[i];
        reader.seek(placement_records);
        for (size_t r = 0; r < records; ++r) {
            placed_object o;
            o.mesh = static_cast<int>(i);
            o.pos = reader.read_vec3();
            const float angle = reader.read_float();
            o.sine = std::sin(angle);
            o.cosine = std::cos(angle);
            const zuk_math::quat turn = zuk_math::quat::from_axis_angle(zuk_math::vec3::up(), angle);
            o.box_origin = o.pos + turn.rotate(mesh.box_origin);
            const zuk_math::vec3 &h = mesh.box_delta;
            const zuk_math::vec3 corners[4] = {{h.x, h.y, h.z}, {h.x, -h.y, h.z}, {h.x, h.y, -h.z}, {h.x, -h.y, -h.z}};
            for (const zuk_math::vec3 &corner : corners) {
                zuk_math::vec3 c = turn.rotate(corner);
                c.abs();
                o.box_delta = {std::max(o.box_delta.x, c.x), std::max(o.box_delta.y, c.y),
                               std::max(o.box_delta.z, c.z)};
            }
            objects.push_back(o);
        }
    }
    placements.close();

    quadtree.x = quadtree.z = -64000;
    quadtree.width = quadtree.height = 128000;
    quadtree.max_depth = 10;
    quadtree.nodes.resize(1);
    for (size_t i = 0; i < objects.size(); ++i)
        quadtree.add_object(static_cast<int>(i), zuk_math::aabb(objects[i].box_origin, objects[i].box_delta));
}

} // namespace phys
