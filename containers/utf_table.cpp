#include "containers/utf_table.h"

#include "engine/log/log.h"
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
// Trusted: nothing. The size word must fit the block; the rows must fit after the row
// area; strings end at the block's end; data cells past the
// end copy nothing; the number of cells and of copied bytes is bounded.

namespace {

constexpr uint8_t storage_constant = 0x30;
constexpr uint8_t storage_per_row = 0x50;

class table_reader {
public:
    table_reader(const void *data, size_t size) : reader(data, size), base(static_cast<const char *>(data)) {}

    uint8_t u8() { return reader.read_uint8(); }
    uint16_t u16()
    {
        uint8_t b[2];
        reader.read(b, 2);
        return static_cast<uint16_t>(b[0] << 8 | b[1]);
    }
    uint32_t u32()
    {
        uint8_t b[4];
        reader.read(b, 4);
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    }
    size_t size() const { return reader.get_size(); }
    size_t offset() const { return reader.get_offset(); }
    void seek(uint64_t position) { reader.seek(position < size() ? static_cast<size_t>(position) : size()); }
    void skip(size_t count) { reader.skip(count); }
    bool test(const char *bytes, size_t count) { return reader.test(bytes, count); }

    // The text at a block position, up to the first zero byte or the block's end.
    std::string text_at(uint64_t position) const
    {
        if (position >= size())
            return {};
        const char *start = base + position;
        const size_t limit = size() - static_cast<size_t>(position);
        const void *zero = std::memchr(start, 0, limit);
        return std::string(start, zero ? static_cast<const char *>(zero) - start : limit);
    }
    // Copies `count` bytes at a block position when they all lie inside the block.
    bool bytes_at(uint64_t position, uint32_t count, std::vector<uint8_t> &out) const
    {
        if (position > size() || count > size() - position)
            return false;
        out.assign(base + position, base + position + count);
        return true;
    }

private:
    zuk_memory::memory_reader reader;
    const char *base;
};

struct load_state {
    uint64_t string_pool = 0;
    uint64_t data_pool = 0;
    uint64_t copied = 0;
    uint64_t copy_limit = 0;
    unsigned outside = 0; // data cells that pointed past the block
};

void read_value(table_reader &reader, load_state &state, uint8_t type, utf_table::value &out)
{
    out = utf_table::value();
    out.kind = 'u';
    switch (type) {
    case 0:
    case 1:
        out.integer = reader.u8();
        break;
    case 2:
    case 3:
        out.integer = reader.u16();
        break;
    case 4:
    case 5:
        out.integer = reader.u32();
        break;
    case 6:
    case 7:
        reader.u32(); // the high word is not kept
        out.integer = reader.u32();
        break;
    case 8: {
        const uint32_t bits = reader.u32();
        std::memcpy(&out.number, &bits, sizeof(bits));
        out.kind = 'f';
        break;
    }
    case 10:
        out.kind = 's';
        out.text = reader.text_at(state.string_pool + reader.u32());
        state.copied += out.text.size();
        break;
    case 11: {
        out.kind = 'd';
        const uint32_t offset = reader.u32();
        const uint32_t size = reader.u32();
        if (size == 0)
            break;
        if (state.copied + size > state.copy_limit) {
            state.copied = state.copy_limit + 1;
            break;
        }
        if (reader.bytes_at(state.data_pool + offset, size, out.data))
            state.copied += size;
        else
            ++state.outside;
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
    table_reader reader(data, data ? size : 0);

    if (!reader.test("@UTF", 4))
        return *this;
    const uint32_t table_size = reader.u32();
    if (table_size > reader.size() - reader.offset()) {
        zuk_log::get_log() << "utf table: size " << table_size << " runs past the end of its block\n";
        return *this;
    }

    load_state state;
    const uint64_t row_area = uint64_t(reader.u32()) + 8;
    state.string_pool = uint64_t(reader.u32()) + 8;
    state.data_pool = uint64_t(reader.u32()) + 8;
    const uint32_t name_offset = reader.u32();
    const uint16_t column_count = reader.u16();
    const uint16_t row_width = reader.u16();
    const uint32_t row_count = reader.u32();
    state.copy_limit = max_copied_bytes_base + uint64_t(reader.size()) * 8;

    const uint64_t row_bytes = uint64_t(row_count) * row_width;
    if (row_bytes && (row_area > reader.size() || row_bytes > reader.size() - row_area)) {
        zuk_log::get_log() << "utf table: " << row_count << " rows run past the end of the table\n";
        return *this;
    }
    if (uint64_t(column_count) * 5 > reader.size() - reader.offset()) {
        zuk_log::get_log() << "utf table: " << unsigned(column_count) << " columns run past the end of the table\n";
        return *this;
    }
    if (uint64_t(row_count) * column_count > max_cells) {
        zuk_log::get_log() << "utf table: too many cells\n";
        return *this;
    }
    name = reader.text_at(state.string_pool + name_offset);
    rows = row_count;
    columns.resize(column_count);

    std::vector<uint8_t> flags(column_count);
    bool any_per_row = false;
    for (uint16_t c = 0; c < column_count; ++c) {
        uint8_t flag = reader.u8();
        if (flag == 0) {
            reader.skip(3);
            flag = reader.u8();
        }
        flags[c] = flag;
        any_per_row = any_per_row || (flag & 0xf0) == storage_per_row;
        columns[c].name = reader.text_at(state.string_pool + reader.u32());
        if ((flag & 0xf0) == storage_constant) {
            value constant;
            read_value(reader, state, flag & 0x0f, constant);
            state.copied += uint64_t(rows) * (constant.text.size() + constant.data.size());
            if (state.copied > state.copy_limit)
                break;
            columns[c].values.assign(rows, constant);
        } else if ((flag & 0xf0) == storage_per_row) {
            columns[c].values.resize(rows);
        }
    }

    for (uint32_t r = 0; any_per_row && r < rows && state.copied <= state.copy_limit; ++r) {
        reader.seek(row_area + uint64_t(r) * row_width);
        for (uint16_t c = 0; c < column_count; ++c) {
            if ((flags[c] & 0xf0) != storage_per_row)
                continue;
            read_value(reader, state, flags[c] & 0x0f, columns[c].values[r]);
        }
    }

    if (state.copied > state.copy_limit) {
        zuk_log::get_log() << "utf table " << name << ": cells copy more bytes than allowed\n";
        name.clear();
        columns.clear();
        rows = 0;
        return *this;
    }
    if (state.outside)
        zuk_log::get_log() << "utf table " << name << ": " << state.outside << " data cells lie past its end\n";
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
    if (static_cast<size_t>(row) >= c.values.size())
        return empty;
    return c.values[static_cast<size_t>(row)];
}
