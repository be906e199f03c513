#pragma once
// Reading vectors written as text in description files.

#include "engine/math/vec4.h"

#include <string_view>

namespace zuk_formats {

// Up to four numbers separated by blanks or ","; reading stops at the first that is
// not a number and the components not read are 0. Independent of the global locale.
zuk_math::vec4 parse_vec4(std::string_view text);

} // namespace zuk_formats
