#pragma once
// What the aircraft catalogue targets share: the served files around the one being fuzzed,
// and, once the catalogue is built, every query the menu, the aircraft model and the game
// make of each record, with the promises the catalogue keeps.

#include "fuzz/fuzz_support.h"
#include "renderer/aircraft_info.h"
#include "tests/fixtures/ain_writer.h"
#include "tests/fixtures/camera_offset_writer.h"
#include "tests/fixtures/datapack_writer.h"

#include <algorithm>
#include <string>

namespace fuzz {

inline const char *const catalogue_ids[] = {"f14d", "tnd4", "av8b", "f22a"};

// A camera file naming the aircraft with fix-ups and one more.
inline std::string catalogue_camera_file()
{
    fixtures::camera_offset_writer w;
    for (const char *id : catalogue_ids)
        w.offset(id, "AroundLook.Offset.Y", 1.5f);
    return w.text();
}

// Two or three colour schemes for each of the aircraft above.
inline std::string catalogue_ain_file()
{
    std::vector<fixtures::ain_record> records;
    for (uint16_t aircraft = 1; aircraft <= 4; ++aircraft)
        for (uint16_t scheme = 1; scheme <= 2 + aircraft % 2; ++scheme)
            records.push_back({scheme, aircraft, {}});
    return fixtures::ain_file(records);
}

// Sound packs and paint sets for some of them.
inline std::string catalogue_datapack()
{
    fixtures::datapack_writer w;
    w.sound("F14D", "Sound/f14d.pac", "Sound/f14d_b.pac").paint_set("f14d", 3).paint_set("f14d", 7);
    w.paint_set("AV8B", 1).sound("tnd4", "Sound/tnd4.pac", "Sound/tnd4_b.pac").other(";DPL_P_F22A_T");
    return w.bytes();
}

inline const char *catalogue_names_xml()
{
    return R"(<aircrafts><aircraft id="F14D"><decal0 name="a"><color1 r="0x1ff" g="-1"/></decal0>
<decal2 name="c"/><engine radius="0.5" tvc_xy="20"/></aircraft><aircraft id="av8b"><decal5 name="x"/>
</aircraft></aircrafts>)";
}

// Builds the catalogue from the current provider, asks every question of its records (the
// first 256), then forgets it for the next run.
inline void probe_catalogue()
{
    namespace catalogue = renderer::aircraft_information;
    std::vector<renderer::aircraft_info> &list = catalogue::get();
    const size_t probed = std::min<size_t>(list.size(), 256);
    for (size_t r = 0; r < probed; ++r) {
        const renderer::aircraft_info &info = list[r];
        const char *id = info.id.c_str();
        if (info.id.size() > 4 || std::any_of(info.id.begin(), info.id.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            fail("an aircraft id that find cannot match");
        // An id read with a zero byte in it is asked for only up to that byte, as callers can.
        const bool whole = info.id.find('\0') == std::string::npos;
        if (whole && catalogue::find(id) != &info)
            fail("find misses a record, or the catalogue holds an id twice");
        const int count = catalogue::colors_count(id);
        if (count < 0 || (whole && static_cast<size_t>(count) != info.colors.size() + info.decals.size()))
            fail("colour count differs from the schemes and mods");
        for (int i : {-1, 0, 1, count - 1, count, count + 1}) {
            const std::string name = catalogue::color_name(id, i);
            touch(name.data(), name.size());
        }
        for (const renderer::aircraft_info::color &c : info.colors)
            touch(c.colors.data(), sizeof(c.colors));
        const std::string sound = catalogue::sound_pack(id);
        if (!sound.empty() && sound.compare(0, 6, "sound/") != 0)
            fail("a sound pack outside sound/");
        touch(info.engines.data(), info.engines.size() * sizeof(renderer::aircraft_info::engine));
    }
    // Ids are at most four characters long, so no record answers to five.
    if (catalogue::find(nullptr) || catalogue::colors_count("zzzzz") != 0 || !catalogue::color_name("zzzzz", 0).empty())
        fail("an unknown aircraft answers");
    catalogue::reset();
}

} // namespace fuzz
