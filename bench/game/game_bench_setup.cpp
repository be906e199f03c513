/*
 * Prepares one environment per process for the game benchmarks and passes their recorded frames
 * on. The first open_served builds it, and later calls return the same outcome, success or
 * failure. After that a caller ends each frame with commit_frame and then replay_frame, which
 * share the one recorder; before any open_served both do nothing.
 */
#include "bench/game/game_bench_setup.h"

#include "config/storage.h"
#include "engine/render/render_api.h"
#include "engine/render/render_buffered.h"
#include "engine/render/render_directx11.h"
#include "tests/renderer/synthetic_stack.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace game_bench {

namespace {

// A fighter for the bots; a moving unit that hunts aircraft and fires, and a building.
const char *const aircrafts_xml = R"(<?xml version="1.0" encoding="utf-8"?>
<aircrafts>
  <aircraft id="kstr" role="fighter" name="Kestrel Red" short_name="KR">
    <msl id="_MISSILE" model="aim7" count="3" external="true"/>
    <spc id="QAAM" model="aim9x" count="4" external="true"/>
  </aircraft>
</aircrafts>
)";

const char *const objects_xml = R"(<?xml version="1.0" encoding="utf-8"?>
<objects>
  <type id="tank" hp="300" hit_radius="8" ai="air_to_air">
    <speed min="0" cruise="30" max="50" accel="10" decel="20"/>
    <turn speed="30" roll="0"/>
    <weapon id="SAAM" model="aim120d"/>
  </type>
  <type id="building" hp="800" hit_radius="20"/>
  <group name="all">
    <object id="tank" name="Tank" type="tank" model="c_tank" dy="2"/>
    <object id="hangar" name="Hangar" type="building" model="s_hangar"/>
  </group>
</objects>
)";

struct served_process {
    test_support::temp_dir appdata;
    renderer_test::synthetic_stack served;
    zuk_render::render_buffered recorder{&zuk_render::render_directx11::instance()};
    bool opened = false;
    std::string why_not;

    served_process()
    {
        // Set before the folder is opened, so lookups of APPDATA from then on find the temporary
        // folder; the final 1 replaces a value already in the environment.
        setenv("APPDATA", appdata.path().c_str(), 1);
        opened = served.open(&why_not, [](fixtures::served_game_layout &layout) {
            fixtures::put_program_file(layout, "aircrafts.xml", aircrafts_xml);
            fixtures::put_program_file(layout, "objects.xml", objects_xml);
        });
        // Tried only after the folder opened, so the reason for an earlier failure is not
        // overwritten.
        if (opened && !zuk_render::set_render_api(&recorder)) {
            opened = false;
            why_not = "the recording back end cannot be made current";
        }
    }
};

// Kept to the end of the process: the tables read from it stay valid.
served_process *process = nullptr;

// Its two folders go at exit all the same: nothing reads them by then.
struct folder_removal {
    std::string path;
    ~folder_removal()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor during
        // exit.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

bool open_served(std::string *why_not)
{
    if (!process) {
        process = new served_process;
        // The process object is never deleted, so its members' destructors do not run. These
        // statics hold their own copies of the paths and remove the folders at normal exit.
        static const folder_removal served_folder{process->served.dir.path()};
        static const folder_removal appdata_folder{process->appdata.path()};
    }
    if (!process->opened && why_not)
        *why_not = process->why_not;
    return process->opened;
}

void commit_frame()
{
    if (process)
        process->recorder.commit();
}

void replay_frame()
{
    // Executes only when push reports true; otherwise nothing is replayed.
    if (process && process->recorder.push())
        process->recorder.execute();
}

} // namespace game_bench
