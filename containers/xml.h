#pragma once
// XML documents loaded from resources (pugixml), and vectors read from XML attributes.

#include "engine/math/vec3.h"
#include "engine/resources/resources_provider.h"

#include <pugixml.hpp>

// Reads the resource whole, releases it (in every case) and parses it into `document`
// (cleared first; the encoding is detected from the first bytes). False for a null
// resource, a failed read or text that does not parse, with a log line for the last two.
bool load_xml(zuk_resources::resource_data *resource, pugi::xml_document &document);

// The attributes "x", "y" and "z" as decimal numbers; a missing or unreadable one gives 0.
zuk_math::vec3 read_vec3(const pugi::xml_node &node);

// A decimal number written in the "C" locale's form (leading blanks and "+" allowed);
// 0 when the text is null or does not start with a number.
float parse_xml_float(const char *text);
