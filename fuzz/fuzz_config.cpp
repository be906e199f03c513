// The configuration file: loaded from a file as at start-up, every value read the ways
// the program reads values, then saved and loaded again, which must give the same
// entries (a value the program wrote must come back).

#include "config/storage.h"
#include "fuzz/fuzz_support.h"

#include <map>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const std::string path = fuzz::scratch_folder() + "/.kestrune.cfg";
    fuzz::write_file(path, fuzz::bytes_of(data, size));
    std::map<std::string, std::string> entries;
    {
        const auto load = [&] {
            fuzz::load_check check(size);
            std::unique_ptr<config::storage> made;
            check.run([&] { made = std::make_unique<config::storage>(path); });
            return made;
        };
        const std::unique_ptr<config::storage> loaded = load();
        if (!loaded)
            return 0;
        config::storage &store = *loaded;
        entries = store.get_all();
        for (const auto &[key, value] : entries) {
            volatile int number = store.get_int(key);
            volatile bool flag = store.get_bool(key);
            (void)number;
            (void)flag;
            if (!store.has(key) || store.get(key) != value)
                fuzz::fail("a listed key reads differently");
        }
        store.insert_default("dvta_path", "/tmp/game", true);
        if (!entries.empty())
            store.set(entries.begin()->first, entries.begin()->second + "x");
        entries = store.get_all();
        if (!store.save())
            fuzz::fail("the configuration could not be saved");
    }
    config::storage again(path);
    if (again.get_all() != entries)
        fuzz::fail("a saved configuration reads back differently");
    return 0;
}
