#pragma once
// The DPL descramble table: 256 rows of 8 bytes, selected by an entry's key byte. It
// belongs to the served game's format and is not shipped with the program: it is read
// from the file named by the configuration key "dpl_keys" (default "dpl_keys.bin" in the
// program's folder). Without it DPL entries that are scrambled cannot be decoded.

#include <cstddef>
#include <cstdint>
#include <string>

namespace dpl_keys {

constexpr size_t rows = 256;
constexpr size_t row_size = 8;
constexpr size_t table_size = rows * row_size;

// The process-wide table, loaded on first use; null when it is not available (one log
// line says why, once).
const uint8_t *get();
// Loads the table from `path` and installs it; false (table absent, with a log line)
// when the file cannot be read or is not exactly table_size bytes.
bool load(const std::string &path);
// Installs a table of table_size bytes (null: none).
void set(const uint8_t *table);
// Where the table is looked for: "dpl_keys" from the configuration, relative names
// taken from the program's folder.
std::string configured_path();

} // namespace dpl_keys
