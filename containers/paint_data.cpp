/*
 * Turns MATE chunks into item lists, slots and ranges, and collects them with the DDS textures of
 * one FHM pack. paint_data_list::load opens the pack inside run_load, walks its chunks in order
 * and hands the bytes of a MATE chunk to paint_data::read. That function checks its three tables
 * against the chunk size before it sizes or fills anything from them, then parses materials, slots
 * and ranges in that order. The results refer to one another by plain index, so refused or
 * unreadable pieces stay as empty places instead of being removed.
 */
#include "containers/paint_data.h"

#include "containers/chunk_text.h"
#include "containers/fhm_file.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"

#include <cstring>

namespace {

constexpr std::size_t header_size = 24;
constexpr std::size_t material_entry_size = 16;
constexpr std::size_t slot_record_size = 16;
constexpr std::size_t range_record_size = 8;
constexpr std::size_t material_header_size = 32;
constexpr std::size_t texture_entry_size = 24;
constexpr std::size_t parameter_record_size = 32;

// The offset is tested first, because size - offset would wrap for an offset past the end. The
// product is taken in 64 bits, where a 32-bit count times these small record sizes cannot
// overflow. In a 100-byte chunk, 3 records of 16 bytes at offset 40 fit (48 <= 60) and 4 do not
// (64 > 60).
bool table_fits(std::uint64_t offset, std::uint64_t count, std::uint64_t record_size, std::size_t size)
{
    return offset <= size && count * record_size <= size - offset;
}

} // namespace

bool paint_data::read(const void *data, std::size_t size)
{
    // The old contents go before the first check, so a refused chunk cannot leave an earlier parse
    // behind.
    destroy_item_lists(item_lists.data(), item_lists.data() + item_lists.size());
    item_lists.clear();
    slots.clear();
    ranges.clear();
    if (!data || size < header_size || std::memcmp(data, "MATE", 4) != 0) {
        zuk_log::get_log() << "invalid paint data: not a MATE chunk\n";
        return false;
    }
    zuk_memory::memory_reader reader(data, size);
    reader.skip(4);
    const std::uint16_t material_count = reader.read_uint16();
    const std::uint16_t slot_count = reader.read_uint16();
    const std::uint32_t range_count = reader.read_uint32();
    const std::uint32_t materials_at = reader.read_uint32();
    const std::uint32_t slots_at = reader.read_uint32();
    const std::uint32_t ranges_at = reader.read_uint32();
    // These checks also bound the allocations below: a range count that passes is at most size /
    // 8.
    if (!table_fits(materials_at, material_count, material_entry_size, size) ||
        !table_fits(slots_at, slot_count, slot_record_size, size) ||
        !table_fits(ranges_at, range_count, range_record_size, size)) {
        zuk_log::get_log() << "invalid paint data: a table runs past the end of its MATE chunk\n";
        return false;
    }

    // Materials may share records; the items of all of them together stay within what the
    // chunk can hold, so that a few bytes cannot claim millions of items.
    std::size_t items_left = size / parameter_record_size + material_count;
    // One list per material, even for one skipped below, so that list m belongs to material m. The
    // budget above gives a 320-byte chunk with 2 materials 320 / 32 + 2 = 12 items.
    item_lists.resize(material_count);
    for (std::size_t m = 0; m < material_count; ++m) {
        reader.seek(materials_at + m * material_entry_size);
        const std::uint64_t record_at = reader.read_uint32();
        if (!reader.seek(static_cast<std::size_t>(record_at)))
            continue;
        reader.skip(10);
        const std::uint64_t texture_count = reader.read_uint16();
        // Summed in 64 bits and compared with the size before it is narrowed to size_t. A record
        // at 100 with 2 textures has its parameters at 100 + 32 + 48 = 180.
        const std::uint64_t params_at = record_at + material_header_size + texture_count * texture_entry_size;
        if (params_at >= size)
            continue;
        reader.seek(static_cast<std::size_t>(params_at));
        // A chain whose last record promises another one still ends here once fewer than 32 bytes
        // remain.
        while (reader.get_remained() >= parameter_record_size) {
            if (items_left == 0) {
                zuk_log::get_log() << "invalid paint data: more parameters than its MATE chunk holds\n";
                // Slots and ranges are not filled until after this loop, so dropping the lists is
                // enough to leave the whole record empty.
                destroy_item_lists(item_lists.data(), item_lists.data() + item_lists.size());
                item_lists.clear();
                return false;
            }
            --items_left;
            const std::uint32_t more = reader.read_uint32();
            const std::uint32_t name_at = reader.read_uint32();
            // The two words, these 8 bytes and the four floats make up the 32 bytes of a record,
            // which puts the reader on the next one. The floats follow the name lookup, so this
            // relies on read_chunk_text leaving the reader's position as it was.
            reader.skip(8);
            item it;
            it.name = read_chunk_text(reader, name_at);
            it.value.x = reader.read_float();
            it.value.y = reader.read_float();
            it.value.z = reader.read_float();
            it.value.w = reader.read_float();
            item_lists[m].push_back(std::move(it));
            if (more == 0)
                break;
        }
    }

    // A slot that no record names keeps list index 0. When two records name the same slot, the
    // later one wins.
    slots.assign(slot_count, 0);
    for (std::size_t s = 0; s < slot_count; ++s) {
        reader.seek(slots_at + s * slot_record_size);
        const std::uint16_t slot = reader.read_uint16();
        const std::uint16_t list = reader.read_uint16();
        // The slot number is used as an index for writing, so it must be below the count. The list
        // index is stored as it comes.
        if (slot >= slot_count) {
            zuk_log::get_log() << "paint data: slot " << unsigned(slot) << " outside the slot table ignored\n";
            continue;
        }
        slots[slot] = list;
    }

    ranges.resize(range_count);
    for (std::size_t r = 0; r < range_count; ++r) {
        reader.seek(ranges_at + r * range_record_size);
        const std::uint32_t word = reader.read_uint32();
        // The word 0x00050003 gives first slot 5 and group count 3.
        ranges[r].first_slot = static_cast<std::uint16_t>(word >> 16);
        ranges[r].group_count = static_cast<std::uint16_t>(word & 0xFFFF);
    }
    return true;
}

void paint_data::destroy_item_lists(std::vector<item> *first, std::vector<item> *last)
{
    // Swapping with a temporary releases the storage, which clear() would keep as capacity. An
    // empty range, as from an empty vector, does nothing.
    for (; first != last; ++first)
        std::vector<item>().swap(*first);
}

bool paint_data_list::load(const char *pack_name)
{
    records.clear();
    textures.clear();
    fhm_file fhm;
    // Opened inside its load, whose bytes it joins: a limit reached while the load opens
    // leaves nothing open.
    const bool loaded = zuk_memory::run_load(pack_name ? pack_name : "", 0, [&]() -> bool {
        // A null pack name is passed on to open as a null resource.
        if (!fhm.open(pack_name ? zuk_resources::access_in_load(zuk_resources::get_resources_provider(), pack_name)
                                : nullptr))
            return false;
        const std::uint32_t dds_tag = fhm_file::make_tag("DDS ");
        const std::uint32_t mate_tag = fhm_file::make_tag("MATE");
        for (int i = 0; i < static_cast<int>(fhm.chunks.size()); ++i) {
            const std::uint32_t tag = fhm.chunks[static_cast<std::size_t>(i)].tag;
            if (tag != dds_tag && tag != mate_tag)
                continue;
            zuk_memory::tmp_buffer_ref data;
            fhm.read_chunk(i, data);
            if (tag == dds_tag) {
                zuk_scene::shared_texture payload;
                zuk_scene::texture_internal texture;
                if (zuk_scene::texture_internal::load_dds(payload, data, ""))
                    texture.create(payload);
                // Added even when load_dds refused the data, so the nth texture still belongs to
                // the nth "DDS " chunk.
                textures.push_back(texture);
            } else {
                // The record is added first and filled in place. A chunk that read refuses
                // therefore still holds its position, as an empty record.
                records.emplace_back();
                records.back().read(data.get_data(), data.get_size());
            }
        }
        return true;
    });
    if (!loaded) {
        // Whatever was collected before the failure is dropped, so a failed load leaves both lists
        // empty.
        records = {};
        textures = {};
    }
    return loaded;
}
