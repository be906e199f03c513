#pragma once
// Finding the served game's data folder and stacking the resource sources over it.
// A name is looked up, in order: the campaign override, the DPL archive
// "target/DATA.PAC", the QDF archive under "target/", under "common/" and plain, the
// program's folder, the served game's folder.

#include "containers/dpl_resources_provider.h"
#include "containers/qdf_resources_provider.h"
#include "engine/resources/file_resources_provider.h"
#include "engine/resources/zip_resources_provider.h"

#include <string>

// Checks "dvta_path" for "datafile.qdf", asks the user for the folder once when it is
// not there, and installs the provider stack as the current provider. False (logged
// with the configuration file and key to edit) when the folder cannot be found.
bool setup_resources();
// The same with `folder` as "dvta_path", asking nobody: false (logged) when it holds no
// readable datafile.qdf; the setting keeps the folder either way.
bool use_data_folder(const std::string &folder);
// Whether a set-up succeeded in this run.
bool data_folder_ready();

// Asks for the served game's folder; its path with "/" appended, empty when cancelled.
std::string choose_folder();

// The campaign override at the top of the stack; the menu opens campaign archives into it.
zuk_resources::zip_resources_provider &get_campaign_provider();

// The provider stack. `has` answers only for the QDF archive and the two folders: a
// name that exists only in the campaign override or the DPL archive says false here,
// although `access` finds it (loaders choose between file variants by `has`).
class target_resource_provider : public zuk_resources::resources_provider {
public:
    // Points the folder providers at the two folders (the game's folder forgives letter
    // case) and opens the DPL archive through the folders and the QDF archive.
    target_resource_provider(zuk_resources::resources_provider &campaign, qdf_resources_provider &qdf,
                             const std::string &program_folder, const std::string &game_folder);

    zuk_resources::resource_data *access(const char *name) override;
    bool has(const char *name) override;
    // A name the folders serve as they resolve it, unless that spelling reaches another file
    // of the stack; a name the archives serve as given.
    std::string resolved_name(const char *name) override;
    int get_resources_count() override { return 0; }
    const char *get_resource_name(int) override { return nullptr; }

    dpl_resources_provider &get_dpl() { return dpl; }

private:
    zuk_resources::resources_provider &campaign;
    qdf_resources_provider &qdf;
    dpl_resources_provider dpl;
    zuk_resources::file_resources_provider program_folder;
    zuk_resources::file_resources_provider game_folder;
};
