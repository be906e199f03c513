#pragma once
// What one load of outside bytes may spend. Memory a load holds and work it does grow at
// most linearly with the bytes it was given: `factor` times the input plus a fixed allowance,
// counted in bytes. Readers charge what they keep and walk; the budget grants them three
// quarters of that, the last quarter being for what a load holds without charging it (its own
// copies of the input, bookkeeping). Bytes that many places of a file point at are charged
// at every use, so a chunk, table or name shared a thousand times costs a thousand times.
//
// The budget lives on the loader's thread: a loader of outside bytes opens one (an object on
// its stack) for the file it reads, and every reader below it charges the load under way with
// `load_budget::charge` before it keeps or walks what a file claims. Past the budget a charge
// fails, one log line names the file, and the reader goes on without the rest. A load opened
// inside another joins it: its bytes add to the outer input once per name, and both limits hold.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace zuk_memory {

class load_budget {
public:
    static constexpr uint64_t default_factor = 16;
    static constexpr uint64_t allowance = uint64_t(16) << 20;

    // What readers are granted of `bytes` allowed to a load: three quarters.
    static constexpr uint64_t granted(uint64_t bytes) { return bytes - bytes / 4; }

    // Opens the budget of loading `name`, `input_size` bytes long, on this thread. A part of
    // a file may get a budget of its own under the file's name, with a smaller allowance.
    load_budget(std::string_view name, uint64_t input_size, uint64_t factor = default_factor,
                uint64_t fixed = allowance);
    ~load_budget();
    load_budget(const load_budget &) = delete;
    load_budget &operator=(const load_budget &) = delete;

    // Charges `count` items of `each` bytes to the load under way on this thread (the product
    // saturates). True while every open budget holds; false once one is spent, and from then
    // on. Always true when no load is under way.
    static bool charge(uint64_t count, uint64_t each = 1);
    // Adds a file that the load under way reads to its input: every open budget's limit
    // grows by `factor` times its size, once per file however often it is named or spelled.
    static void join(std::string_view name, uint64_t input_size, uint64_t factor = default_factor);
    // Whether the load under way on this thread has run out (false when there is none).
    static bool exhausted();

    uint64_t get_limit() const { return limit; }
    uint64_t get_spent() const { return spent; }
    bool is_spent() const { return refused; }
    const std::string &get_name() const { return name; }

private:
    load_budget *outer;
    std::string name;
    uint64_t limit;
    uint64_t spent = 0;
    bool refused = false;
    std::set<std::string, std::less<>> inputs; // names whose bytes the limit already counts
};

} // namespace zuk_memory
