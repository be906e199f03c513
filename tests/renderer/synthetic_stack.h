#pragma once
// The synthetic served folder written to a temporary folder, with every file of our program
// data in a program folder beside it, and the game's provider stack over both made the
// current provider, as the game reads its data. Shared by the end-to-end tests and the
// benchmarks. Put the previous provider back before destroying it.

#include "containers/dpl_keys.h"
#include "containers/qdf_resources_provider.h"
#include "containers/setup_resources.h"
#include "engine/resources/resources_provider.h"
#include "engine/resources/zip_resources_provider.h"
#include "renderer/aircraft_info.h"
#include "tests/fixtures/synthetic_served.h"
#include "tests/support/temp_dir.h"

#include <functional>
#include <memory>
#include <string>

namespace renderer_test {

class synthetic_stack {
public:
    // False, with the reason, when the folder cannot be written or opened. `edit` may add
    // to the layout or change it before it is written.
    bool open(std::string *why_not = nullptr, const std::function<void(fixtures::served_game_layout &)> &edit = {})
    {
        fixtures::served_game_layout layout = fixtures::synthetic_served_layout();
        for (const std::string &name : test_support::program_data_names())
            layout.program.emplace_back(name, test_support::read_program_data(name));
        if (edit)
            edit(layout);
        game = fixtures::write_served_game(dir.path() + "/game", layout, dir.path() + "/program");
        if (!dpl_keys::load(game.key_file)) {
            if (why_not)
                *why_not = "no key table in " + game.key_file;
            return false;
        }
        if (!archive.open((game.folder + "datafile.qdf").c_str())) {
            if (why_not)
                *why_not = "no archive in " + game.folder;
            return false;
        }
        stack = std::make_unique<target_resource_provider>(campaign, archive, game.program_folder, game.folder);
        zuk_resources::set_resources_provider(stack.get());
        renderer::aircraft_information::reset();
        return true;
    }
    ~synthetic_stack()
    {
        renderer::aircraft_information::reset();
        dpl_keys::set(nullptr);
    }

    test_support::temp_dir dir;
    fixtures::served_game game;
    qdf_resources_provider archive;
    zuk_resources::zip_resources_provider campaign{""};
    std::unique_ptr<target_resource_provider> stack;
};

} // namespace renderer_test
