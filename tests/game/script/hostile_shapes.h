#pragma once
// Lua text shared by the script tests and the script benchmarks: hostile table shapes.

#include <string>

namespace hostile_shapes {

// Keys of one length `length` that differ in two bytes Lua's hash skips (one before the last,
// one a sampling step before that): they share one chain in every table, whatever the seed, and
// compare late. fill_keys() makes as many as the state lets live (4,096 at most) into `keys`,
// and one more, `missing`; fill_table(t) puts into t as many as it takes.
inline std::string same_length_keys(int length)
{
    return "L = " + std::to_string(length) + R"(
step = math.floor(L / 32) + 1
prefix = string.rep('x', L - 2 - step)
mid = string.rep('x', step - 1)
function key(n) return prefix .. string.char(65 + math.floor(n / 256) % 256) .. mid .. string.char(n % 256) .. 'x' end
keys = {}
function fill_keys()
  local n = 0
  while n < 4097 do
    local ok, k = pcall(key, n)
    if not ok then break end
    n = n + 1
    keys[n] = k
  end
  missing = table.remove(keys)
end
function fill_table(t) for i = 1, #keys do if not pcall(rawset, t, keys[i], i) then break end end return t end
)";
}

} // namespace hostile_shapes
