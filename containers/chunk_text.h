#pragma once
// Texts stored NUL-terminated inside the served game's chunks.

#include "engine/memory/memory_reader.h"

#include <cstdint>
#include <string>

// The text at an offset of the reader's data, up to its NUL or to the end of the data;
// empty for an offset at or past the end, or once the load under way has spent its budget.
std::string read_chunk_text(const zuk_memory::memory_reader &reader, uint64_t offset);
