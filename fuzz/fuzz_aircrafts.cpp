// The aircraft descriptions and roles ("aircrafts.xml"), read through the current provider as
// the game reads them; then the lookups the menu and the bots make.

#include "fuzz/fuzz_support.h"
#include "game/data_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::memory_provider files;
    files.add("aircrafts.xml", fuzz::bytes_of(data, size));
    fuzz::current_provider current(files);
    fuzz::load_check check(size);
    check.run([&] {
        const game::aircraft_table table = game::load_aircraft_table("aircrafts.xml");
        for (const char *role : {"fighter", "multirole", "attacker", "bomber"}) {
            for (const std::string &id : table.get_ids(role)) {
                const game::aircraft_desc *desc = table.find(id.c_str());
                if (!desc)
                    fuzz::fail("an id of a role has no description");
                fuzz::touch(desc->short_name.data(), desc->short_name.size() * sizeof(wchar_t));
                for (const game::aircraft_weapon &w : desc->specials)
                    fuzz::touch(w.id.data(), w.id.size());
            }
        }
    });
    return 0;
}
