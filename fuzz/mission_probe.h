#pragma once
// What the mission targets share: a mission archive (a zip holding objects.xml and script.lua)
// started the way the game starts one, over a world with the program's own tables
// and a HUD on the capturing back end, then stepped for two seconds of frames, with every
// object and the player killed through the kill handler, and ended.

#include "fuzz/fuzz_support.h"
#include "game/mission.h"
#include "game/world.h"
#include "renderer/gui/hud.h"
#include "tests/fixtures/zip_writer.h"

namespace fuzz {

// Starts the mission archive `archive` (the bytes of "missions/fuzz.zip") within a check of
// its load, then plays it.
inline void run_mission_archive(const std::string &archive)
{
    static memory_provider files;
    if (files.get_resources_count() == 0)
        for (const char *name : {"objects.xml", "aircrafts.xml", "difficulty.xml", "shaders/color.nsh"})
            files.add(name, program_data(name));
    render_api();
    current_provider current(files);

    memory_provider archives;
    archives.add("missions/fuzz.zip", archive);

    gui::hud hud;
    game::world world(nullptr, nullptr, &hud);
    game::mission mode(&world);
    mode.archives = &archives;
    // Runaway code costs a fraction of a second here, not the game's seconds.
    mode.script.instruction_limit = 300'000;
    mode.script.memory_limit = size_t(16) << 20;
    {
        load_check check(archive.size());
        mode.start("kstr", 0, "missions/fuzz.zip");
    }

    game::plane_controls controls;
    controls.throttle = 1;
    for (int frame = 0; frame < 20; ++frame) {
        controls.pitch = frame % 2 ? 1.0f : -1.0f;
        mode.update(100, controls);
    }
    for (size_t i = 0; i < mode.objects.size(); ++i)
        if (i < mode.objects.size())
            mode.on_kill(nullptr, mode.objects[i].unit);
    mode.on_kill(nullptr, mode.player);
    mode.update(100, controls);
    mode.end();
    render_api().calls.clear();
}

// A stored archive of `objects` and `script_text`, started and played.
inline void run_mission(const std::string &objects, const std::string &script_text)
{
    fixtures::zip_writer zip;
    zip.add_stored("objects.xml", objects);
    zip.add_stored("script.lua", script_text);
    run_mission_archive(zip.bytes());
}

} // namespace fuzz
