#pragma once
// What the mission targets share: a mission archive (a zip holding objects.xml and script.lua)
// started the way the game starts one, over a world with the program's own tables
// and a HUD on the capturing back end, then stepped for two seconds of frames, with every
// object and the player killed through the kill handler, and ended. The budgets are kept small
// (runaway code costs a fraction of a second here, not the game's milliseconds a frame); the
// run traps when the start's or a frame's work went past its budget by more than the stated
// overshoot, and when the mission held more than its stated bounds, the state's cap and what
// the world and the recorded drawing of the run take.

#include "fuzz/fuzz_support.h"
#include "game/mission.h"
#include "game/world.h"
#include "renderer/gui/hud.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/alloc_meter.h"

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
    mode.frame_budget = {100'000, 50'000'000};
    mode.start_budget = {300'000, 100'000'000};
    const size_t memory_limit = size_t(16) << 20;
    mode.script.memory_limit = memory_limit;
    const auto check_budget = [&](const ::script::budget &b) {
        if (mode.script.budget_used() > b.instructions + ::script::max_overshoot(memory_limit))
            fail("a mission's budget was passed by more than the overshoot");
    };
    const test_support::alloc_meter meter;
    {
        load_check check(archive.size());
        check.run([&] {
            mode.start("kstr", 0, "missions/fuzz.zip");
        });
    }
    check_budget(mode.start_budget);

    game::plane_controls controls;
    controls.throttle = 1;
    for (int frame = 0; frame < 20; ++frame) {
        controls.pitch = frame % 2 ? 1.0f : -1.0f;
        mode.update(100, controls);
        check_budget(mode.frame_budget);
    }
    // What a script can make the mission keep: timers with their names, callbacks, captions and
    // the HUD's copies, speakers, queued radio texts (wide text: 4 bytes a character).
    const uint64_t text = game::mission::max_text;
    const uint64_t kept = game::mission::max_timers * (2 * text + 2 * 4 * text) +
                          game::mission::max_speakers * (text + 4 * text) +
                          game::mission::max_radio_messages * (text + 4 * text);
    if (meter.peak() > memory_limit + 2 * kept + (uint64_t(32) << 20))
        fail("a mission held more memory than its bounds");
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
