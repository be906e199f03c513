#pragma once
// XML documents loaded from resources (pugixml), and vectors read from XML attributes.

#include "engine/math/vec3.h"
#include "engine/resources/resources_provider.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads the resource whole, releases it (in every case) and parses it into `document`
// (cleared first; the encoding is detected from the first bytes) with parse_xml. False for a
// null resource, a failed read or text that does not parse, with a log line for the last two.
bool load_xml(zuk_resources::resource_data *resource, pugi::xml_document &document, uint64_t per_root_child = 0);

// Parses outside text into `document` (cleared first), as pugixml's load_buffer does with the
// default options, after weighing the document it would build against the loads open on this
// thread: one that cannot fit stops the innermost load with its limit's line, and the result
// is an out-of-memory failure, before anything is built. A reader that builds a record of
// `per_root_child` bytes or more for every element inside the top-level one has those weighed
// too. `parse_xml_in_place` parses within `text`, which must stay as long as the document;
// `parse_xml` copies it.
pugi::xml_parse_result parse_xml(pugi::xml_document &document, const void *text, size_t size,
                                 uint64_t per_root_child = 0);
pugi::xml_parse_result parse_xml_in_place(pugi::xml_document &document, void *text, size_t size);

// The least pugixml allocates for the nodes and attributes of a document parsed from `text`
// with the default options, the text itself aside: never more than the parse of a text whose
// end tags match takes. (Past a mismatched end tag, where the parse stops, it goes on
// counting: such a text whose would-be document cannot fit is refused as too large.)
// With `per_root_child`, that many bytes more for each element directly inside a top-level one.
uint64_t xml_nodes_least_bytes(std::string_view text, uint64_t per_root_child = 0);

// The attributes "x", "y" and "z" as decimal numbers; a missing or unreadable one gives 0.
zuk_math::vec3 read_vec3(const pugi::xml_node &node);

// A decimal number written in the "C" locale's form (leading blanks and "+" allowed);
// 0 when the text is null or does not start with a number.
float parse_xml_float(const char *text);
