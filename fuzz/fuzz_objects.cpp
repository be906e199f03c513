// The unit types and objects ("objects.xml"), read through the current provider as the game
// reads them, then every object touched.

#include "fuzz/fuzz_support.h"
#include "game/data_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::memory_provider files;
    files.add("objects.xml", fuzz::bytes_of(data, size));
    fuzz::current_provider current(files);
    fuzz::load_check check(size);
    check.run([&] {
        for (const game::object_entry &o : game::load_objects_info("objects.xml")) {
            fuzz::touch(o.name.data(), o.name.size() * sizeof(wchar_t));
            fuzz::touch(o.model.data(), o.model.size());
            for (const auto &weapon : o.info.weapons)
                fuzz::touch(weapon.first.data(), weapon.first.size());
        }
    });
    return 0;
}
