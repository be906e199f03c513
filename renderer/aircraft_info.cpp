/*
 * Builds the aircraft catalogue on first use and answers queries from it. The camera file creates
 * the records and fixes their order; the AIN tables then address them by number to add colour
 * schemes, and the datapack supplies paint numbers and sound packs. The names file and the decal
 * mods come last and extend records that already exist. A mutex and an atomic flag let one thread
 * build while others wait, and a reset makes the next query build again. The texture loaders at
 * the end read a mod's images from its zip when a colour is applied.
 */
#include "renderer/aircraft_info.h"

#include "containers/data_folders.h"
#include "containers/dpl_file.h"
#include "containers/xml.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/zip_resources_provider.h"

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace renderer {
namespace {

constexpr const char *camera_file = "Camera/AdjustedCameraOffset.txt";
constexpr const char *main_list_file = "target/Information/AircraftInformation.AIN";
constexpr const char *second_list_file = "target/Information/AircraftInformationC05.AIN";
constexpr const char *datapack_file = "datapack.bin";
constexpr const char *names_file = "aircrafts.xml";
constexpr const char *decals_folder = "decals/";

using catalogue = std::vector<aircraft_info>;

// Changes A to Z only, whatever the locale. Record ids are stored in this form, so find_in has to
// convert just the id it is asked for.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The pointer leads into the vector and is good only until the list grows or is replaced. With a
// repeated id the first record wins.
aircraft_info *find_in(catalogue &list, const char *id)
{
    if (!id)
        return nullptr;
    const std::string wanted = lower(id);
    for (aircraft_info &info : list)
        if (info.id == wanted)
            return &info;
    return nullptr;
}

// ---- camera offsets ----------------------------------------------------------------------
// Lines such as "float\t.Camera\tF14D.AroundLook.Offset.X : 1.5": after the type and the
// first tab come the id, its dot, the key, one character, ":" and the value.

// A decimal number after optional blanks and "+"; 0 when there is none.
float parse_number(std::string_view text)
{
    // std::from_chars accepts neither leading blanks nor "+", so both are stepped over here.
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\v' || text[at] == '\f'))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    float value = 0;
    const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // Text after the number is ignored. A number that is missing or out of float's range gives 0.
    return result.ec == std::errc() ? value : 0.0f;
}

void read_camera_line(std::string_view line, catalogue &list)
{
    constexpr std::string_view prefix = "float\t.";
    if (line.substr(0, prefix.size()) != prefix)
        return;
    // "Camera\tF14D.AroundLook.Offset.X : 1.5" is left after the prefix, and the cut behind the
    // tab makes the id the first four characters.
    line.remove_prefix(prefix.size());
    if (const size_t tab = line.find('\t'); tab != std::string_view::npos)
        line.remove_prefix(tab + 1);

    const std::string id = lower(line.substr(0, 4));
    aircraft_info *info = find_in(list, id.c_str());
    // The record is made before the value is examined, so a line without a usable value still
    // takes its place in the order. The aircraft numbers in the AIN files count on that order.
    if (!info) {
        list.emplace_back();
        info = &list.back();
        info->id = id;
    }

    const size_t colon = line.find(':');
    // Also keeps colon - 6 below from wrapping round to a huge length.
    if (colon == std::string_view::npos || colon < 6)
        return; // no value, or no room for a key between the id and the colon
    const float value = parse_number(line.substr(colon + 1));
    // In "F14D.AroundLook.Offset.X : 1.5" the colon is at 25, so the key is the 19 characters from
    // 5; the blank at 24 is left out.
    const std::string_view key = line.substr(5, colon - 6);
    static constexpr std::string_view axes[3] = {"AroundLook.Offset.X", "AroundLook.Offset.Y",
                                                 "AroundLook.Offset.Z"};
    // Other keys match no axis and change nothing; a repeated key overwrites the earlier value.
    for (int axis = 0; axis < 3; ++axis)
        if (key == axes[axis])
            info->camera_offset[axis] = value;
}

// Makes the records, in order of first appearance, with their camera offsets. The last line
// counts even without a line break.
catalogue read_camera_offsets()
{
    catalogue list;
    const zuk_memory::tmp_buffer_ref data = zuk_resources::read_resource(camera_file);
    if (data.empty())
        return list;
    // A view into data, which has to stay alive until the loop is done.
    const std::string_view text(static_cast<const char *>(data.get_data()), data.get_size());
    size_t start = 0;
    // Runs one step past the last character, so that the end of the text closes a line too.
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != '\n' && text[at] != '\r')
            continue;
        // Skips empty pieces, such as the one between "\r" and "\n".
        if (at > start)
            read_camera_line(text.substr(start, at - start), list);
        start = at + 1;
    }
    return list;
}

// ---- AIN colour schemes ------------------------------------------------------------------
// Little-endian: "AIN" at 0, record count (u32) at 8, then 208-byte records from 16. A record
// holds its colour scheme number (u16, from 1) at 0, its aircraft number (u16, from 1) at 2 and
// six colours at 160, four bytes each: one not read, then blue, green, red. Only these fields
// are trusted; the count is checked against the records present.

constexpr size_t ain_header_size = 16;
constexpr size_t ain_record_size = 208;
// Six colours of four bytes end at 184, inside the 208 bytes of a record.
constexpr size_t ain_colors_offset = 160;

void read_ain(const char *path, catalogue &list)
{
    const zuk_memory::tmp_buffer_ref data = zuk_resources::read_resource(path);
    if (data.empty())
        return;
    // Past its limit the catalogue goes on without the rest of the file.
    zuk_memory::run_load(path, data.get_size(), [&] {
        zuk_memory::memory_reader reader(data.get_data(), data.get_size());
        // The size is tested first, so the magic is compared only in a file long enough for its
        // header.
        if (data.get_size() < ain_header_size || !reader.test("AIN", 3)) {
            zuk_log::get_log() << "invalid aircraft information file " << path << ": "
                               << (data.get_size() < ain_header_size ? "too short for its header" : "wrong magic") << "\n";
            return;
        }
        reader.seek(8);
        uint64_t count = reader.read_uint32();
        // Whole records only: a file of 700 bytes has room for 684 / 208, that is 3.
        const uint64_t present = (data.get_size() - ain_header_size) / ain_record_size;
        if (count > present) {
            zuk_log::get_log() << "aircraft information file " << path << " announces " << static_cast<unsigned long>(count)
                               << " records, " << static_cast<unsigned long>(present) << " present\n";
            count = present; // a cut record reads as zeros, and a zero record is skipped anyway
        }

        for (uint64_t r = 0; r < count; ++r) {
            const size_t at = ain_header_size + static_cast<size_t>(r) * ain_record_size;
            reader.seek(at);
            const uint16_t scheme = reader.read_uint16();
            const uint16_t aircraft = reader.read_uint16();
            // Both numbers start at 1, so 0 marks an unused record. An aircraft number beyond the
            // camera file's records has nothing to attach to.
            if (scheme == 0 || aircraft == 0 || aircraft > list.size())
                continue;
            std::vector<aircraft_info::color> &colors = list[aircraft - 1].colors;
            // A scheme number claims every scheme below it: the load counts the entries.
            if (colors.size() < scheme)
                colors.resize(scheme);
            aircraft_info::color &target = colors[scheme - 1];
            // A placeholder: apply_datapack later gives each scheme its paint number.
            target.paint_id = -1;
            // Positions are set from the start of the file, so one record's reads cannot shift the
            // next.
            reader.seek(at + ain_colors_offset);
            for (rgb &c : target.colors) {
                // The file's order is reversed into red, green, blue: after the skipped byte, 10
                // 20 30 is stored as 30, 20, 10.
                reader.skip(1);
                c[2] = reader.read_uint8();
                c[1] = reader.read_uint8();
                c[0] = reader.read_uint8();
            }
        }
    });
}

// ---- datapack.bin ------------------------------------------------------------------------
// Text entries starting ";DPL_P_" and an aircraft id: a line break after the id makes a sound
// entry, "_T" and a number a paint-set entry.

struct pack_facts {
    // Set only by a complete sound entry; without it apply_datapack leaves the aircraft's sound
    // pack alone.
    bool has_sound = false;
    std::string sound_pack;
    // In archive order; the place in this list is the index of the scheme that gets the number.
    std::vector<int32_t> paint_sets;
};

// A decimal integer with an optional sign, up to the first non-digit; 0 when there is none.
// Saturates rather than overflowing.
int32_t parse_integer(std::string_view text)
{
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int64_t value = 0;
    // 2^31, the size of the smallest int32_t. A negative number may reach it, a positive one stops
    // one below: "99999999999" gives 2147483647, with a minus sign -2147483648. Capping at each
    // digit also keeps the 64-bit product from overflowing.
    constexpr int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(limit, value * 10 + (text[at] - '0'));
    value = negative ? -value : std::min(value, limit - 1);
    return static_cast<int32_t>(value);
}

void read_pack_entry(std::string_view text, std::map<std::string, pack_facts> &facts)
{
    constexpr std::string_view prefix = ";DPL_P_";
    // Seven characters of prefix, four of id, and the one at 11 that tells the kind of entry.
    if (text.size() < 12 || text.substr(0, prefix.size()) != prefix)
        return;
    const std::string id = lower(text.substr(7, 4));
    if (text[11] == '\n') {
        // Searched without its first letter, so "Sound/" and "sound/" both match; the "s" is put
        // back when the name is stored.
        constexpr std::string_view folder = "ound/";
        const size_t p1 = text.find(folder);
        const size_t t1 = p1 == std::string_view::npos ? p1 : text.find('\t', p1);
        const size_t p2 = t1 == std::string_view::npos ? t1 : text.find(folder, t1);
        const size_t t2 = p2 == std::string_view::npos ? p2 : text.find('\t', p2);
        // The entry must hold two such paths, both ending at a tab, though only the first is kept.
        // A failed search passes npos down the chain, so this one test covers the four steps.
        if (t2 == std::string_view::npos)
            return;
        pack_facts &f = facts[id];
        f.has_sound = true;
        f.sound_pack.assign(1, 's').append(text.substr(p1, t1 - p1));
    } else if (text[11] == '_' && text.size() > 12 && text[12] == 'T') {
        // "_T03" adds 3. Several such entries for one aircraft add up in the order they are read.
        facts[id].paint_sets.push_back(parse_integer(text.substr(13)));
    }
}

std::map<std::string, pack_facts> read_datapack()
{
    std::map<std::string, pack_facts> facts;
    dpl_file archive;
    // Without the archive the map stays empty, and apply_datapack then numbers the schemes 1, 2, 3
    // and so on.
    if (!archive.open(datapack_file))
        return facts;
    const int count = static_cast<int>(archive.get_entries().size());
    for (int i = 0; i < count; ++i) {
        zuk_memory::tmp_buffer_ref entry;
        if (!archive.read_file(i, entry) || entry.empty())
            continue;
        // The view lasts as long as entry does; what is kept in facts is copied out of it.
        read_pack_entry(std::string_view(static_cast<const char *>(entry.get_data()), entry.get_size()), facts);
    }
    return facts;
}

void apply_datapack(const std::map<std::string, pack_facts> &facts, catalogue &list)
{
    static const pack_facts none;
    for (aircraft_info &info : list) {
        const auto found = facts.find(info.id);
        const pack_facts &f = found == facts.end() ? none : found->second;
        if (f.has_sound)
            info.sound_pack = f.sound_pack;
        int32_t previous = 0;
        // With paint sets 1, 2, 5 and five schemes the numbers become 1, 2, 5, 6, 7.
        for (size_t i = 0; i < info.colors.size(); ++i) {
            // Past the listed numbers the schemes count on from the last one (wrapping, not
            // overflowing, after the largest number).
            previous = i < f.paint_sets.size() ? f.paint_sets[i]
                                               : static_cast<int32_t>(static_cast<uint32_t>(previous) + 1u);
            info.colors[i].paint_id = previous;
        }
    }
}

catalogue load_list(const catalogue &records, const char *ain_path, const std::map<std::string, pack_facts> &facts)
{
    // Works on a copy, so both AIN files are applied to the same untouched records and their
    // aircraft numbers mean the same.
    catalogue list = records;
    read_ain(ain_path, list);
    apply_datapack(facts, list);
    return list;
}

// ---- the program's own files -------------------------------------------------------------

// Colour children "color0" to "color5" with "r", "g", "b"; a missing attribute gives 0.
void read_colors(const pugi::xml_node &node, std::array<rgb, 6> &colors)
{
    for (int j = 0; j < 6; ++j) {
        const pugi::xml_node c = node.child(("color" + std::to_string(j)).c_str());
        // A missing child keeps the colour already there, from the AIN file or from a mod's base
        // scheme.
        if (!c)
            continue;
        colors[j] = {static_cast<uint8_t>(c.attribute("r").as_int(0)), static_cast<uint8_t>(c.attribute("g").as_int(0)),
                     static_cast<uint8_t>(c.attribute("b").as_int(0))};
    }
}

float float_attribute(const pugi::xml_node &node, const char *name, float fallback)
{
    const pugi::xml_attribute a = node.attribute(name);
    return a ? parse_xml_float(a.value()) : fallback;
}

void apply_names(catalogue &list)
{
    pugi::xml_document document;
    if (!load_xml(zuk_resources::get_resources_provider().access(names_file), document))
        return;
    for (const pugi::xml_node &node : document.document_element().children("aircraft")) {
        aircraft_info *info = find_in(list, node.attribute("id").value());
        if (!info)
            continue;
        // Goes by the schemes the aircraft has, so a "decal" child numbered past the last one is
        // ignored.
        for (size_t i = 0; i < info->colors.size(); ++i) {
            const pugi::xml_node decal = node.child(("decal" + std::to_string(i)).c_str());
            if (!decal)
                continue;
            info->colors[i].name = decal.attribute("name").value();
            read_colors(decal, info->colors[i].colors);
        }
        for (const pugi::xml_node &e : node.children("engine")) {
            aircraft_info::engine engine;
            engine.radius = float_attribute(e, "radius", 0);
            engine.dist = float_attribute(e, "dist", 0);
            engine.yscale = float_attribute(e, "yscale", 1);
            engine.tvc_xy = float_attribute(e, "tvc_xy", 0);
            // Without its own value the second angle equals the first, which is why tvc_xy has to
            // be read before it.
            engine.tvc_y = float_attribute(e, "tvc_y", engine.tvc_xy);
            // Document order counts: the aircraft loader numbers its nozzle bones by it.
            info->engines.push_back(engine);
        }
    }
}

// The decal mods under "decals/": zips whose info.xml names the aircraft and the scheme they
// start from. Their faults go to standard output, where mod makers look.
void apply_decal_mods(catalogue &list)
{
    for (const std::string &path : list_data_folders(decals_folder)) {
        zuk_resources::zip_resources_provider zip;
        if (!zip.open(path.c_str()))
            continue;
        pugi::xml_document document;
        if (!load_xml(zip.access("info.xml"), document))
            continue;
        const pugi::xml_node root = document.document_element();
        const char *plane = root.attribute("plane").value();
        aircraft_info *info = find_in(list, plane);
        if (!info) {
            std::printf("plane '%s' not found for decal mod '%s'\n", plane, path.c_str());
            continue;
        }
        const int base = root.attribute("base").as_int(0);
        const int schemes = static_cast<int>(std::min<size_t>(info->colors.size(), std::numeric_limits<int>::max()));
        // set_color uses the base as an index into the schemes, so a mod outside their range is
        // left out here.
        if (base < 0 || base >= schemes) {
            std::printf("invalid base idx %d for decal mod '%s', base count: %d\n", base, path.c_str(), schemes);
            continue;
        }
        decal_mod mod;
        mod.name = root.attribute("name").value();
        mod.base = base;
        // The base scheme's colours come first and the mod's own replace those it names.
        // apply_names must have run by now, because it may change the base colours.
        mod.colors = info->colors[base].colors;
        read_colors(root, mod.colors);
        // The path is kept rather than the open zip; decal_mod::load_texture opens it again when a
        // texture is wanted.
        mod.path = path;
        // A missing element or attribute gives an empty string, which set_color takes as no image.
        mod.image = root.child("image").attribute("file").value();
        mod.specular = root.child("specular").attribute("file").value();
        info->decals.push_back(std::move(mod));
    }
}

catalogue build()
{
    // The lists join this load as they are read: both together stay within its budget.
    catalogue list;
    zuk_memory::run_load("aircraft catalogue", 0, [&] {
        const catalogue records = read_camera_offsets();
        const std::map<std::string, pack_facts> facts = read_datapack();
        list = load_list(records, main_list_file, facts);
        catalogue second = load_list(records, second_list_file, facts);

        // One record is taken over whole from the second list. This has to precede apply_names and
        // apply_decal_mods, whose names, engines and mods the copy would otherwise overwrite.
        aircraft_info *tnd4 = find_in(list, "tnd4");
        if (const aircraft_info *other = find_in(second, "tnd4"); tnd4 && other)
            *tnd4 = *other;
        if (aircraft_info *f14d = find_in(list, "f14d"); f14d && f14d->colors.size() > 1) {
            auto &c = f14d->colors;
            // Exchanges the paint numbers of the last two schemes; their colours stay where they
            // are.
            std::swap(c[c.size() - 1].paint_id, c[c.size() - 2].paint_id);
        }
        if (aircraft_info *av8b = find_in(list, "av8b")) {
            // Exactly three schemes, cut or filled up. It comes after the datapack step, which
            // would renumber the third, and before apply_names, which can then fill it from
            // "decal2".
            av8b->colors.resize(3);
            av8b->colors[2].paint_id = 3;
        }
        apply_names(list);
        apply_decal_mods(list);
    });
    return list;
}

struct catalogue_state {
    std::mutex mutex;
    std::atomic<bool> built{false};
    catalogue list;
};

catalogue_state &state()
{
    // Constructed on the first call; the language makes that initialisation run once even with
    // several threads.
    static catalogue_state s;
    return s;
}

} // namespace

namespace aircraft_information {

std::vector<aircraft_info> &get()
{
    catalogue_state &s = state();
    // The acquire pairs with the release below: a thread that sees true also sees the finished
    // list, and needs no lock.
    if (!s.built.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Asked again under the lock, because another thread may have built the list while this
        // one waited.
        if (!s.built.load(std::memory_order_relaxed)) {
            s.list = build();
            s.built.store(true, std::memory_order_release);
        }
    }
    // The shared list itself, not a copy. References and pointers into it, those from find
    // included, end with reset.
    return s.list;
}

aircraft_info *find(const char *id) { return find_in(get(), id); }

int colors_count(const char *id)
{
    const aircraft_info *info = find(id);
    return info ? static_cast<int>(info->colors.size() + info->decals.size()) : 0;
}

std::string color_name(const char *id, int index)
{
    const aircraft_info *info = find(id);
    if (!info || index < 0)
        return {};
    const size_t i = static_cast<size_t>(index);
    if (i < info->colors.size())
        return info->colors[i].name;
    // The subtraction cannot wrap, since i is at least the scheme count here. With 3 schemes and 2
    // mods, index 4 is decals[1] and 5 gives an empty name.
    if (i - info->colors.size() < info->decals.size())
        return info->decals[i - info->colors.size()].name;
    return {};
}

std::string sound_pack(const char *id)
{
    const aircraft_info *info = find(id);
    return info ? info->sound_pack : std::string();
}

// The lock keeps a build and a reset apart, but not a reader that already holds the list; such
// readers must be finished first.
void reset()
{
    catalogue_state &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.list.clear();
    s.built.store(false, std::memory_order_release);
}

} // namespace aircraft_information

// ---- textures ------------------------------------------------------------------------------

namespace {

zuk_memory::tmp_buffer_ref read_from(zuk_resources::resources_provider &provider, const char *name)
{
    return zuk_resources::read_resource_data(provider.access(name));
}

} // namespace

zuk_scene::texture_internal load_texture(zuk_resources::resources_provider &provider, const char *name)
{
    if (!name)
        return {};
    zuk_memory::tmp_buffer_ref data = read_from(provider, name);
    // A name ending in ".tga" may stand for a DDS file: "skin.tga" is tried again as "skin.dds".
    // The extension test ensures there are three letters to replace.
    if (data.empty() && zuk_resources::check_extension(name, ".tga")) {
        std::string other(name);
        other.replace(other.size() - 3, 3, "dds");
        data = read_from(provider, other.c_str());
    }
    if (data.empty()) {
        zuk_log::get_log() << "unable to load texture: " << name << " - not found\n";
        return {};
    }
    zuk_scene::shared_texture payload;
    // The content decides, not the extension. DDS goes first because it opens with a magic number,
    // which TGA lacks.
    if (!zuk_scene::texture_internal::load_dds(payload, data, name) &&
        !zuk_scene::texture_internal::load_tga(payload, data, name)) {
        zuk_log::get_log() << "unable to load texture: " << name << " - invalid format\n";
        return {};
    }
    zuk_scene::texture_internal texture;
    texture.create(payload);
    return texture;
}

zuk_scene::texture_internal decal_mod::load_texture(const char *name) const
{
    zuk_resources::zip_resources_provider zip(path.c_str());
    // The qualification is needed: inside the member function the plain name would find
    // decal_mod::load_texture itself.
    return renderer::load_texture(zip, name);
}

} // namespace renderer
