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

// Numbers hash without a seed: these share one chain whatever a table's size.
// fill_numbers(t) puts into t as many of them as it takes.
inline constexpr const char *colliding_numbers = R"(
numbers = {}
for j = 0, 4096 do numbers[j + 1] = 2^52 + j * 2^32 + (2^20 - j) - 1 end
function fill_numbers(t) for i = 1, #numbers - 1 do if not pcall(rawset, t, numbers[i], i) then break end end return t end
)";

// resizing(pool) makes `resize()`, which fills a new table to its brim with the largest power
// of two of pool's keys that a table may hold (a constructor sized for them), takes the first
// out and puts the next in: the table resizes, putting every key back through the one chain.
// Each step is one instruction; the resize is the dear one. Nothing is kept between calls, so
// a cut-off leaves nothing half done.
inline constexpr const char *resizes = R"(
function resizing(pool)
  local size = 1
  while size * 2 < #pool do size = size * 2 end
  while true do
    local fields = {}
    for i = 1, size do fields[i] = '[k[' .. i .. ']] = true' end
    local full = assert(load('local k = ... return {' .. table.concat(fields, ', ') .. '}'))
    if pcall(full, pool) then
      local first, next = pool[1], pool[size + 1]
      resize = function() local t = full(pool) t[first] = nil t[next] = true end
      return
    end
    size = size / 2
  end
end
)";

} // namespace hostile_shapes
