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
    std::string changed;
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
        if (!entries.empty()) {
            changed = entries.begin()->first;
            store.set(changed, entries.begin()->second + "x");
        }
        entries = store.get_all();
        if (!store.save())
            fuzz::fail("the configuration could not be saved");
    }
    // What is read back is what was saved, but for lines the read drops: the changed value
    // when it is no longer one the read keeps, and lines past the bounds a file keeps.
    config::storage again(path);
    const std::map<std::string, std::string> read_back = again.get_all();
    size_t bytes = 0;
    for (const auto &[key, value] : entries)
        bytes += key.size() + value.size() + 2;
    const bool past_bounds = entries.size() > config::storage::max_file_keys || bytes > config::storage::max_file_bytes;
    for (const auto &[key, value] : entries) {
        const auto it = read_back.find(key);
        if (it == read_back.end() ? !past_bounds && key != changed : it->second != value)
            fuzz::fail("a saved configuration reads back differently");
    }
    if (read_back.size() > entries.size())
        fuzz::fail("a saved configuration reads back differently");
    return 0;
}
