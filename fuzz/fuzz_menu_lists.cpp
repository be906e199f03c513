// The menu's location, mission and campaign lists: archives beside the program with their
// "info.xml". The input is one archive as found in "locations/", "missions/" and
// "campaigns/" (inputs of even length), or the text of its info.xml, which the target puts
// into a zip of its own (odd length) so that the XML is reached whatever the bytes. The lists
// are built the way the menu builds them and every record touched.

#include "app/menu_lists.h"
#include "fuzz/fuzz_support.h"
#include "tests/fixtures/zip_writer.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    std::string archive = fuzz::bytes_of(data, size);
    if (size % 2) {
        fixtures::zip_writer zip;
        zip.add_stored("info.xml", archive);
        archive = zip.bytes();
    }
    fuzz::memory_provider files;
    const std::vector<std::string> names = {"locations/sub/fz.zip", "missions/fz.zip", "campaigns/fz.zip"};
    for (const std::string &name : names)
        files.add(name, archive);
    fuzz::current_provider current(files);
    fuzz::load_check check(size);
    check.run([&] {
        gui::archive_lists lists([&](const std::string &folder) {
            std::vector<std::string> listed;
            for (const std::string &name : names)
                if (name.compare(0, folder.size(), folder) == 0)
                    listed.push_back(name);
            return listed;
        });
        for (const gui::location_info &l : lists.get_locations()) {
            fuzz::touch(l.id.data(), l.id.size());
            fuzz::touch(l.name.data(), l.name.size());
        }
        for (const gui::mission_info &m : lists.get_missions()) {
            fuzz::touch(m.name.data(), m.name.size());
            fuzz::touch(m.description.data(), m.description.size());
        }
        for (const gui::campaign_info &c : lists.get_campaigns())
            fuzz::touch(c.name.data(), c.name.size());
    });
    return 0;
}
