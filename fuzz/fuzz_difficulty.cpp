// The difficulty levels ("difficulty.xml"), read through the current provider as the game
// reads them, then every level touched.

#include "fuzz/fuzz_support.h"
#include "game/data_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::memory_provider files;
    files.add("difficulty.xml", fuzz::bytes_of(data, size));
    fuzz::current_provider current(files);
    fuzz::load_check check(size);
    check.run([&] {
        for (const game::difficulty &level : game::load_difficulties("difficulty.xml")) {
            fuzz::touch(level.id.data(), level.id.size());
            fuzz::touch(level.name.data(), level.name.size());
        }
    });
    return 0;
}
