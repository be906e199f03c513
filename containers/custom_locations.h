#pragma once
// Custom location packs: "locations/" + name beside the program, a zip archive or a folder.
// A location name is a relative path with "/" between segments ("sub/pack.zip").

#include "engine/resources/resources_provider.h"

#include <string>

// True when the current provider has "locations/" + name; the last name found is
// remembered and answered without a lookup. Empty and malformed names are never packs.
bool is_custom_location(const std::string &name);

// The one process-wide provider over the pack's files, reopened when the name changes;
// empty (every name absent) for a pack that is missing, unreadable or malformed.
zuk_resources::resources_provider &get_custom_location_provider(const std::string &name);

// Forgets the last pack found and closes the open one, for when the provider they came from
// is replaced.
void forget_custom_locations();

// Form check of a location name: not empty, not absolute, no "\", no empty, "." or ".."
// segment, at most max_location_name bytes.
bool is_valid_location_name(const std::string &name);

constexpr size_t max_location_name = 256;
