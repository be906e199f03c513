#pragma once
// Scripted missions over the synthetic location: archives built as stored zips with an
// objects.xml and a script.lua, started through the mission mode and stepped frame by frame.
// The scripts write what they see into globals that the tests read back.

#include "game/mission.h"
#include "renderer/gui/hud.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/game/world/world_fixture.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <string>

namespace world_test {

inline std::string mission_zip(const std::string &objects, const std::string &script)
{
    fixtures::zip_writer zip;
    zip.add_stored("info.xml", "<mission name=\"Test\"/>");
    if (!objects.empty())
        zip.add_stored("objects.xml", objects);
    if (!script.empty())
        zip.add_stored("script.lua", script);
    return zip.bytes();
}

class mission_test : public served_world {
protected:
    void SetUp() override
    {
        served_world::SetUp();
        mode.world = world.get();
        mode.archives = &archives;
    }
    void TearDown() override
    {
        mode.end();
        served_world::TearDown();
    }

    void start(const std::string &objects, const std::string &script)
    {
        archives.add("missions/test.zip", mission_zip(objects, script));
        mode.start("kstr", 0, "missions/test.zip");
    }

    // Runs a chunk of Lua in the mission's state, as a callback would.
    void run(const std::string &lua)
    {
        ASSERT_TRUE(mode.script.state);
        std::string wrapped = "function test_chunk() " + lua + " end";
        ASSERT_EQ(luaL_dostring(mode.script.state, wrapped.c_str()), 0);
        mode.call("test_chunk");
    }

    std::string global(const char *name)
    {
        if (!mode.script.state)
            return "(no state)";
        lua_getglobal(mode.script.state, name);
        size_t length = 0;
        const char *text = lua_tolstring(mode.script.state, -1, &length);
        std::string value = text ? std::string(text, length) : "(nil)";
        lua_pop(mode.script.state, 1);
        return value;
    }

    std::string seen() { return global("seen"); }
    void forget_seen() { run("seen = ''"); }

    game::mission::object &object_named(const std::string &name, int nth = 0)
    {
        for (game::mission::object &o : mode.objects)
            if (o.name == name && nth-- == 0)
                return o;
        ADD_FAILURE() << "no object " << name;
        return mode.objects.front();
    }

    test_support::memory_provider archives;
    game::mission mode{nullptr};
};

} // namespace world_test
