// A mission archive as found in "missions/": the zip file itself, read the way the game reads
// one. The menu's list reads its info.xml, then the mission starts from it (objects.xml and
// script.lua through the zip provider, each entry joining the load with its packed size)
// and is played and ended.

#include "app/menu_lists.h"
#include "fuzz/mission_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const std::string archive = fuzz::bytes_of(data, size);
    {
        fuzz::memory_provider listed;
        listed.add("missions/fuzz.zip", archive);
        fuzz::current_provider current(listed);
        fuzz::load_check check(size);
        check.run([&] {
            for (const gui::mission_info &m : gui::read_archive_infos({"missions/fuzz.zip"}, "missions/")) {
                fuzz::touch(m.name.data(), m.name.size());
                fuzz::touch(m.description.data(), m.description.size());
            }
        });
    }
    fuzz::run_mission_archive(archive);
    return 0;
}
