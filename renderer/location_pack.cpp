// Loading a custom location pack. The files, all optional but "info.xml":
//   info.xml            <any><tiles quad_size quad_frags subfrags frag_size frag_border
//                       tex_count/><heightmap format="byte"|"float" scale/></any>; integers
//                       decimal or "0x" hexadecimal, an absent one is 0
//   land%03d.tga        land texture i for i below tex_count (a missing one is tried as .dds)
//   tex_offsets.bin     256 bytes: per quad its block of texture pairs
//   tex_indices.bin     texture pairs {atlas tile, land texture}, quad_frags^2 a block
//   height_offsets.bin  256 bytes: per quad its block of heights
//   heights.bin         bytes (times "scale") or little-endian floats
//   objects.xml         <any><object x y z yaw group file/>...</any>
// The sizes are checked before anything else is read. Blocks are chosen by one byte, so at
// most 256 blocks of pairs and of heights are read, whatever the files hold beyond them;
// lookups outside the lists are the land build's to bound.

#include "renderer/location_pack.h"

#include "containers/shared_textures.h"
#include "containers/xml.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/resources/resources_provider.h"
#include "renderer/aircraft_info.h"
#include "renderer/obj_mesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace renderer {
namespace {

// Material texture names that stand for a land texture: an OBJ in "objects/" naming
// "../land002.tga" beside it.
constexpr std::string_view land_reference = "objects/../land";

// What the land keeps per vertex: the vertex and its share of the strip indices.
constexpr std::uint64_t land_vertex_cost = sizeof(land_vertex) + 6 * sizeof(std::uint32_t);
// A height sample (a byte at the least) becomes at most four land vertices: the fragment
// borders repeat the samples along them.
constexpr std::uint64_t land_factor = 4 * land_vertex_cost;
static_assert(land_factor <= pack_factor && obj_mesh::obj_factor <= pack_factor);

// Up to `limit` bytes from the start of a pack file; empty when it is missing or unreadable.
// The file's packed bytes join the load's input, at `factor` for what they honestly become.
std::string read_start(zuk_resources::resources_provider &pack, const char *name, std::uint64_t limit,
                       std::uint64_t factor = zuk_memory::load_budget::default_factor)
{
    // Given back however the read ends: a limit reached while its bytes are made too.
    const std::unique_ptr<zuk_resources::resource_data, void (*)(zuk_resources::resource_data *)> resource(
        zuk_resources::access_in_load(pack, name, factor), [](zuk_resources::resource_data *r) { r->release(); });
    if (!resource)
        return {};
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(resource->get_size(), limit)), '\0');
    if (!bytes.empty() && !resource->read_chunk(bytes.data(), bytes.size(), 0)) {
        zuk_log::get_log() << "location pack: cannot read " << name << "\n";
        bytes.clear();
    }
    return bytes;
}

// A 256-byte per-quad table: left as it is unless the file holds all of it.
void read_quad_table(zuk_resources::resources_provider &pack, const char *name,
                     std::array<std::uint8_t, land_quad_count> &table)
{
    const std::string bytes = read_start(pack, name, table.size());
    if (bytes.size() == table.size())
        std::memcpy(table.data(), bytes.data(), table.size());
}

void read_heights(zuk_resources::resources_provider &pack, const pugi::xml_node &heightmap, location_tiles &tiles)
{
    const std::string_view format = heightmap.attribute("format").as_string();
    const int sample_size = format == "byte" ? 1 : format == "float" ? 4 : 0;
    if (!sample_size)
        return;
    const pugi::xml_attribute scale_attribute = heightmap.attribute("scale");
    const float scale = scale_attribute ? parse_xml_float(scale_attribute.value()) : 1.0f;

    const std::uint64_t stride = std::uint64_t(tiles.quad_frags) * std::uint64_t(tiles.subfrags) + 1;
    const std::uint64_t used = land_quad_count * stride * stride; // the sizes are checked: no overflow
    const std::string bytes = read_start(pack, "heights.bin", used * sample_size, land_factor);
    zuk_memory::memory_reader reader(bytes.data(), bytes.size());
    tiles.heights.resize(bytes.size() / sample_size);
    for (float &h : tiles.heights)
        h = sample_size == 1 ? static_cast<float>(reader.read_uint8()) * scale : reader.read_float();
}

// The number after "objects/../land" (its leading digits; none reads as 0), or -1 when it is
// beyond any list.
int land_reference_number(std::string_view name)
{
    name.remove_prefix(land_reference.size());
    int number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    (void)end;
    if (error == std::errc::result_out_of_range)
        return -1;
    return number;
}

// One OBJ model's place while a pack loads.
struct model_slot {
    std::vector<map_part> *list = nullptr;
    std::size_t index = 0;
    zuk_math::vec3 box_centre;
    zuk_math::vec3 box_half_extent;
};

class object_loader {
public:
    object_loader(location_terrain &terrain, const location_tiles &tiles, zuk_resources::resources_provider &pack)
        : terrain(terrain), tiles(tiles), pack(pack)
    {
    }

    void add(const pugi::xml_node &object)
    {
        const zuk_math::vec3 position = read_vec3(object);
        const pugi::xml_attribute yaw_attribute = object.attribute("yaw");
        const float yaw = yaw_attribute ? parse_xml_float(yaw_attribute.value()) : 0.0f;
        const int group = object.attribute("group").as_int(-1);
        // One model under every spelling the provider resolves to it.
        const std::string file = resolved_name(object.attribute("file").as_string());

        auto seen = models.find(file);
        if (seen == models.end()) {
            model_slot slot;
            slot.list = file.find("_transparent") != std::string::npos ? &terrain.transparent_parts
                                                                       : &terrain.opaque_parts;
            slot.index = slot.list->size();
            slot.list->emplace_back();
            seen = models.emplace(file, slot).first;
            if (!set_up(seen->second, file))
                return;
        }
        const model_slot &slot = seen->second;
        map_part::instance instance;
        instance.box_centre = slot.box_centre + position;
        instance.box_half_extent = slot.box_half_extent;
        instance.position = position;
        instance.yaw = yaw / 57.295776f;
        instance.group = group;
        (*slot.list)[slot.index].instances.push_back(instance);
    }

private:
    // Loads the model into its new map part. False only for a model without vertices, whose
    // first object places no instance; a model that cannot be read keeps an empty part and a
    // zero box.
    bool set_up(model_slot &slot, const std::string &file)
    {
        obj_mesh mesh;
        if (!mesh.load(file.c_str(), pack)) {
            zuk_log::get_log() << "location pack: object " << file << " not loaded\n";
            finish(slot);
            return true;
        }
        if (mesh.vertices.empty())
            return false;
        if (mesh.vertices.size() > static_cast<std::size_t>(INT32_MAX)) {
            zuk_log::get_log() << "location pack: object " << file << " has too many vertices\n";
            finish(slot);
            return true;
        }
        const int n = static_cast<int>(mesh.vertices.size());
        map_part &part = (*slot.list)[slot.index];

        zuk_math::vec3 min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        zuk_math::vec3 max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        std::vector<map_part_vertex> vertices(mesh.vertices.size());
        std::vector<float> colors;
        colors.reserve(mesh.vertices.size() * 4);
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
            const obj_mesh::vertex &v = mesh.vertices[i];
            map_part_vertex &out = vertices[i];
            out.position = {v.position[0], v.position[1], v.position[2]};
            out.normal = {v.normal[0], v.normal[1], v.normal[2]};
            out.u = v.tc[0];
            out.v = v.tc[1];
            out.w = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
            min = {std::min(min.x, out.position.x), std::min(min.y, out.position.y), std::min(min.z, out.position.z)};
            max = {std::max(max.x, out.position.x), std::max(max.y, out.position.y), std::max(max.z, out.position.z)};
            colors.insert(colors.end(), v.color, v.color + 4);
        }
        slot.box_half_extent = (max - min) / 2;
        slot.box_centre = min + slot.box_half_extent;

        part.vertex_buffer = map_part::make_vertex_buffer();
        part.vertex_buffer->set_normal(12, 3);
        part.vertex_buffer->set_tc(0, 24, 3);
        part.vertex_buffer->set_vertex_data(vertices.data(), sizeof(map_part_vertex), n);
        if (!part.color.build(colors.data(), static_cast<unsigned>(n), 1, zuk_render::texture_format::color_rgba32f))
            part.color = get_white_texture();
        call_loading_callback();

        for (const obj_mesh::group &g : mesh.groups) {
            map_part::group group;
            group.first_vertex = static_cast<std::uint32_t>(g.offset);
            group.vertex_count = static_cast<std::uint32_t>(g.count);
            if (g.material >= 0 && static_cast<std::size_t>(g.material) < mesh.materials.size())
                group.diffuse = diffuse_texture(mesh.materials[static_cast<std::size_t>(g.material)].texture);
            group.specular = get_black_texture();
            part.groups.push_back(group);
        }
        finish(slot);
        return true;
    }

    void finish(const model_slot &slot)
    {
        const float reach = slot.box_half_extent.length() * 200;
        (*slot.list)[slot.index].draw_distance_sq = reach * reach;
    }

    zuk_scene::texture_internal diffuse_texture(const std::string &name)
    {
        if (std::string_view(name).starts_with(land_reference)) {
            const int number = land_reference_number(name);
            if (number >= 0 && static_cast<std::size_t>(number) < tiles.land_textures.size())
                return tiles.land_textures[static_cast<std::size_t>(number)];
            return get_white_texture();
        }
        const std::string file = resolved_name(name);
        auto loaded = textures.find(file);
        if (loaded == textures.end()) {
            zuk_scene::texture_internal texture;
            if (!file.empty())
                texture = load_texture(pack, file.c_str());
            loaded = textures.emplace(file, texture).first;
        }
        return loaded->second;
    }

    location_terrain &terrain;
    const location_tiles &tiles;
    zuk_resources::resources_provider &pack;
    std::map<std::string, model_slot> models;
    std::map<std::string, zuk_scene::texture_internal> textures;
};

// The light and fog values a served map gives its land and map parts; the trees get none.
void set_material_values(location_terrain &terrain, const location_params &params, const float (&fog_color)[3])
{
    const location_material_values v = material_values(params, fog_color);
    for (zuk_scene::material_internal *m : {&terrain.land_material, &terrain.map_parts_material}) {
        zuk_scene::set_shared_param(*m, "light dir", v.light_dir);
        zuk_scene::set_shared_param(*m, "fog color", v.fog_color);
        zuk_scene::set_shared_param(*m, "fog height", v.fog_height);
    }
    zuk_scene::material_internal &parts = terrain.map_parts_material;
    zuk_scene::set_shared_param(parts, "map param vs", v.map_param_vs);
    zuk_scene::set_shared_param(parts, "map param ps", v.map_param_ps);
    zuk_scene::set_shared_param(parts, "map param2 ps", v.map_param2_ps);
    parts.set_param(parts.get_param_idx("specular color"), v.specular_color);
}

} // namespace

bool load_pack(location_terrain &terrain, location_tiles &tiles, zuk_resources::resources_provider &pack,
               const location_params &params, const float (&fog_color)[3])
{
    tiles = location_tiles();
    // The pack's files join this load as they are read.
    zuk_memory::load_budget load("location pack", 0);
    const bool loaded = load.run([&]() -> bool {
        pugi::xml_document info;
        if (!load_xml(zuk_resources::access_in_load(pack, "info.xml"), info)) {
            zuk_log::get_log() << "location pack: no readable info.xml, nothing loaded\n";
            return false;
        }
        const pugi::xml_node root = info.document_element();
        const pugi::xml_node sizes = root.child("tiles");
        tiles.quad_size = sizes.attribute("quad_size").as_int(0);
        tiles.quad_frags = sizes.attribute("quad_frags").as_int(0);
        tiles.subfrags = sizes.attribute("subfrags").as_int(0);
        tiles.frag_size = sizes.attribute("frag_size").as_int(0);
        tiles.frag_border = sizes.attribute("frag_border").as_int(0);
        if (!land_sizes_usable(tiles)) {
            zuk_log::get_log() << "location pack: info.xml gives sizes no land can be built from, nothing loaded\n";
            return false;
        }

        int texture_count = std::max(sizes.attribute("tex_count").as_int(0), 0);
        if (texture_count > max_pack_land_textures) {
            zuk_log::get_log() << "location pack: tex_count " << texture_count << " taken as " << max_pack_land_textures
                               << "\n";
            texture_count = max_pack_land_textures;
        }
        tiles.land_textures.resize(static_cast<std::size_t>(texture_count));
        for (int i = 0; i < texture_count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "land%03d.tga", i);
            tiles.land_textures[static_cast<std::size_t>(i)] = load_texture(pack, name);
        }

        read_quad_table(pack, "tex_offsets.bin", tiles.texture_block);
        const std::uint64_t pairs_used = land_quad_count * std::uint64_t(tiles.quad_frags) * tiles.quad_frags * 2;
        const std::string pairs = read_start(pack, "tex_indices.bin", pairs_used);
        tiles.texture_pairs.assign(pairs.begin(), pairs.end());
        read_quad_table(pack, "height_offsets.bin", tiles.height_block);
        read_heights(pack, root.child("heightmap"), tiles);

        pugi::xml_document objects;
        if (load_xml(zuk_resources::access_in_load(pack, "objects.xml"), objects)) {
            object_loader loader(terrain, tiles, pack);
            for (pugi::xml_node object = objects.document_element().child("object"); object;
                 object = object.next_sibling())
                if (object.type() == pugi::node_element)
                    loader.add(object);
        }

        // The land is built at the sizes info.xml gives only as far as the heights present
        // bear them; past that, at the smallest size.
        const std::uint64_t side = std::uint64_t(tiles.quad_frags) * (std::uint64_t(tiles.subfrags) + 1);
        const std::uint64_t land = land_quad_count * side * side * land_vertex_cost;
        if (land > zuk_memory::load_budget::room()) {
            zuk_log::get_log() << "location pack: the load reached its limit before its land of "
                               << static_cast<unsigned long long>(land) << " bytes; built at the smallest size\n";
            tiles.quad_frags = tiles.subfrags = 1;
            tiles.heights.clear();
        }
        build_land(terrain, tiles);
        set_material_values(terrain, params, fog_color);
        call_loading_callback();
        return true;
    });
    if (!loaded || load.is_spent()) {
        // Nothing half-built stays: not what the body built before its limit unwound it, nor
        // what it went on with past a refusal (a C allocator's, or a load inside this one).
        tiles = location_tiles();
        terrain.release();
        return false;
    }
    return true;
}

} // namespace renderer
