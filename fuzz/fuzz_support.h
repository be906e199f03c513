#pragma once
// What every fuzz entry point shares: the input as a resource, a provider of named
// byte strings, and a quiet log (set KESTRUNE_FUZZ_LOG=1 to see the readers' messages).

#include "engine/resources/resources_provider.h"
#include "tests/support/memory_provider.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A resource over a copy of the fuzzer's input.
zuk_resources::resource_data *make_resource(const uint8_t *data, size_t size);

// Names map to byte strings, compared exactly after fix_name.
using test_support::memory_provider;

// Installs the quiet log once.
void init();

// Reads a resource whole when it is small enough for the fuzzer's memory limit, then
// releases it; touches every byte so a sanitizer sees a bad copy.
void drain(zuk_resources::resource_data *resource);

// Largest output a fuzz target asks a reader to produce.
constexpr size_t max_output = size_t(64) << 20;

} // namespace fuzz
