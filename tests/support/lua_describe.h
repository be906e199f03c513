#pragma once
// Lua text defining a local function describe(...) for comparing what two Lua states computed:
// each value as "type:text", joined with " | ", so that 1 and "1" differ. Prepend it to the
// chunk that uses it.

namespace test_support {

inline constexpr const char *lua_describe = R"(
local function describe(...)
  local parts = {}
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    parts[#parts + 1] = type(v) .. ":" .. tostring(v)
  end
  return table.concat(parts, " | ")
end
)";

} // namespace test_support
