#include "containers/utf_table.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"

#include <cstring>

// Layout (all numbers big-endian); "table-relative" offsets count from byte 8:
//   0  "@UTF"            4  u32 size of the table after this word
//   8  u32 row area      12 u32 string pool      16 u32 data pool  (table-relative)
//   20 u32 name offset in the string pool
//   24 u16 column count  26 u16 row width        28 u32 row count
//   32 column descriptors: flag byte (high nibble storage 0x30 constant / 0x50 per row,
//      low nibble type; a 0 flag is padding: skip three bytes, read the flag again),
//      u32 name offset in the string pool, then a constant column's value.
//   Row r starts at row area + r * row width and holds the per-row cells in column order.
// Trusted: nothing. The size word must fit the block. Reads past the block give zeros,
// so rows past its end are rows of zero cells; strings end at the block's end; data
// cells past the end copy nothing. The number of cells is bounded, and every string and
// data cell (the table's and the columns' names included) is counted against the copy
// limit before it is copied, so memory stays within a multiple of the block's size. Rows
// past the end cost no bytes of the block, so a column's cells and every copy are also
// weighed against the room left in the load under way before they are made: a table that
// does not fit is refused whole instead of being stopped half-built.

namespace {

constexpr uint8_t storage_constant = 0x30;
constexpr uint8_t storage_per_row = 0x50;

class table_reader {
public:
    table_reader(const void *data, size_t size, uint64_t copy_limit_)
        : reader(data, size, zuk_memory::byte_order::big), pool(data, size), copy_limit(copy_limit_)
    {
    }

    zuk_memory::memory_reader reader; // the header, descriptors and rows, in order
    uint64_t string_pool = 0;
    uint64_t data_pool = 0;
    unsigned outside = 0; // data cells that pointed past the block

    // Whether a block of that many bytes, with its allocation's own costs, fits the load.
    static bool has_room(uint64_t bytes)
    {
        const uint64_t room = zuk_memory::load_budget::room();
        return room >= allocation_slack && bytes <= room - allocation_slack;
    }
    static constexpr uint64_t allocation_slack = 64;

    // False once the copies have passed the limit; nothing more is copied then.
    bool within_limit() const { return copied <= copy_limit; }
    void give_up() { copied = copy_limit + 1; }
    // Counts `bytes` that are about to be copied; false (and nothing may be copied) when
    // they would pass the limit.
    bool charge(uint64_t bytes)
    {
        if (!within_limit() || bytes > copy_limit - copied || !has_room(bytes)) {
            give_up();
            return false;
        }
        copied += bytes;
        return true;
    }

    // The text at a block position, up to the first zero byte or the block's end.
    std::string text_at(uint64_t position)
    {
        if (position >= pool.get_size() || !pool.seek(static_cast<size_t>(position)))
            return {};
        const char *start = pool.get_data();
        const void *zero = std::memchr(start, 0, pool.get_remained());
        const size_t length = zero ? static_cast<size_t>(static_cast<const char *>(zero) - start) : pool.get_remained();
        if (!charge(length))
            return {};
        return std::string(start, length);
    }
    // Copies `count` bytes at a block position when they all lie inside the block.
    void bytes_at(uint64_t position, uint32_t count, std::vector<uint8_t> &out)
    {
        if (position >= pool.get_size() || !pool.seek(static_cast<size_t>(position)) ||
            count > pool.get_remained()) {
            ++outside;
            return;
        }
        if (!charge(count))
            return;
        out.resize(count);
        pool.read(out.data(), count);
    }

private:
    zuk_memory::memory_reader pool; // strings and data, anywhere in the block
    uint64_t copied = 0;
    uint64_t copy_limit;
};

void read_value(table_reader &t, uint8_t type, utf_table::value &out)
{
    zuk_memory::memory_reader &r = t.reader;
    out = utf_table::value();
    out.kind = 'u';
    switch (type) {
    case 0:
    case 1:
        out.integer = r.read_uint8();
        break;
    case 2:
    case 3:
        out.integer = r.read_uint16();
        break;
    case 4:
    case 5:
        out.integer = r.read_uint32();
        break;
    case 6:
    case 7:
        r.read_uint32(); // the high word is not kept
        out.integer = r.read_uint32();
        break;
    case 8:
        out.number = r.read_float();
        out.kind = 'f';
        break;
    case 10:
        out.kind = 's';
        out.text = t.text_at(t.string_pool + r.read_uint32());
        break;
    case 11: {
        out.kind = 'd';
        const uint32_t offset = r.read_uint32();
        const uint32_t size = r.read_uint32();
        if (size != 0)
            t.bytes_at(t.data_pool + offset, size, out.data);
        break;
    }
    default: // 9 and 12 to 15 hold nothing
        break;
    }
}

} // namespace

utf_table &utf_table::load(const void *data, size_t size)
{
    name.clear();
    columns.clear();
    rows = 0;
    if (!data)
        size = 0;
    table_reader t(data, size, max_copied_bytes_base + uint64_t(size) * 8);
    zuk_memory::memory_reader &r = t.reader;

    if (!r.test("@UTF", 4))
        return *this;
    const uint32_t table_size = r.read_uint32();
    if (table_size > r.get_remained()) {
        zuk_log::get_log() << "utf table: size " << table_size << " runs past the end of its block\n";
        return *this;
    }

    const uint64_t row_area = uint64_t(r.read_uint32()) + 8;
    t.string_pool = uint64_t(r.read_uint32()) + 8;
    t.data_pool = uint64_t(r.read_uint32()) + 8;
    const uint32_t name_offset = r.read_uint32();
    const uint16_t column_count = r.read_uint16();
    const uint16_t row_width = r.read_uint16();
    const uint32_t row_count = r.read_uint32();

    if (uint64_t(column_count) * 5 > r.get_remained()) {
        zuk_log::get_log() << "utf table: " << unsigned(column_count) << " columns run past the end of the table\n";
        return *this;
    }
    if (uint64_t(row_count) * column_count > max_cells) {
        zuk_log::get_log() << "utf table: too many cells\n";
        return *this;
    }
    name = t.text_at(t.string_pool + name_offset);
    rows = row_count;
    columns.resize(column_count);

    std::vector<uint8_t> flags(column_count);
    bool any_per_row = false;
    for (uint16_t c = 0; c < column_count && t.within_limit(); ++c) {
        uint8_t flag = r.read_uint8();
        if (flag == 0) {
            r.skip(3);
            flag = r.read_uint8();
        }
        flags[c] = flag;
        any_per_row = any_per_row || (flag & 0xf0) == storage_per_row;
        columns[c].name = t.text_at(t.string_pool + r.read_uint32());
        if ((flag & 0xf0) == storage_constant) {
            value constant;
            read_value(t, flag & 0x0f, constant);
            // Kept once, whatever the row count: it costs no bytes per row.
            columns[c].values.push_back(std::move(constant));
            columns[c].constant = true;
            columns[c].rows = rows;
        } else if ((flag & 0xf0) == storage_per_row) {
            if (!table_reader::has_room(uint64_t(rows) * sizeof(value))) {
                t.give_up();
                break;
            }
            columns[c].values.resize(rows);
        }
    }

    for (uint32_t row = 0; any_per_row && row < rows && t.within_limit(); ++row) {
        // A row past the end of the block reads as zeros.
        const uint64_t start = row_area + uint64_t(row) * row_width;
        r.seek(start < size ? static_cast<size_t>(start) : size);
        for (uint16_t c = 0; c < column_count && t.within_limit(); ++c) {
            if ((flags[c] & 0xf0) != storage_per_row)
                continue;
            read_value(t, flags[c] & 0x0f, columns[c].values[row]);
        }
    }

    if (!t.within_limit()) {
        zuk_log::get_log() << "utf table " << name << ": cells copy more bytes than allowed\n";
        name.clear();
        columns.clear();
        rows = 0;
        return *this;
    }
    if (t.outside)
        zuk_log::get_log() << "utf table " << name << ": " << t.outside << " data cells lie past its end\n";
    return *this;
}

const utf_table::column &utf_table::get_column(const std::string &column_name) const
{
    static const column empty;
    for (const column &c : columns)
        if (c.name == column_name)
            return c;
    return empty;
}

const utf_table::value &utf_table::get_value(const std::string &column_name, int row) const
{
    static const value empty;
    if (column_name.empty() || row < 0)
        return empty;
    const column &c = get_column(column_name);
    if (static_cast<size_t>(row) >= c.size())
        return empty;
    return c.at(static_cast<size_t>(row));
}
