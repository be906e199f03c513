#pragma once
// @UTF tables: the served game's big-endian, self-describing tables of named, typed columns
// with a string pool and a data pool (CPK directories, sound-bank tables). A parsed table
// owns copies of everything; the source block can go right after `load`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class utf_table {
public:
    struct value {
        char kind = 0;        // 'u' integer, 'f' float, 's' string, 'd' data; 0 for the empty fallback
        uint64_t integer = 0; // only the low 32 bits are ever set
        float number = 0;
        std::string text;
        std::vector<uint8_t> data;
    };
    struct column {
        std::string name;
        // One per row; a constant column keeps its one value once. None for columns that are
        // neither constant nor per row.
        std::vector<value> values;
        bool constant = false;
        uint32_t rows = 0; // of the table, for a constant column

        // The rows that have a value in this column.
        size_t size() const { return constant ? rows : values.size(); }
        // The value of a row below size().
        const value &at(size_t row) const { return constant ? values.front() : values[row]; }
    };

    // Clears, then parses the block (null counts as empty). A block that is no table,
    // or is cut short, leaves an empty name and no columns.
    utf_table &load(const void *data, size_t size);
    // The first column of exactly that name; otherwise an empty column.
    const column &get_column(const std::string &name) const;
    // The cell of that column and row; otherwise an empty value of kind 0.
    const value &get_value(const std::string &name, int row) const;

    std::string name;
    std::vector<column> columns;
    uint32_t rows = 0;

    // What a table byte may honestly become: a per-row cell of one byte is a whole value.
    // Loaders of files of tables open their load budget at this factor; every per-row cell
    // kept is charged to it.
    static constexpr uint64_t cell_factor = sizeof(value);

    // Limits that keep a small hostile table from expanding without bound.
    static constexpr uint64_t max_cells = uint64_t(1) << 20;
    static constexpr uint64_t max_copied_bytes_base = uint64_t(16) << 20; // plus 8 per table byte
};
