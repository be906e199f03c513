/*
 * Locates the data archive and installs the layered provider through which resources are then read
 * by name. Both setup_resources, which may ask the user, and use_data_folder, which is given the
 * folder, store it in "dvta_path", open the archive from there and call install_stack. The archive
 * must be open before the stack is built, because the constructor looks for the DPL archive
 * through it. The archive and campaign providers are single objects that outlive a rebuild of the
 * stack, which only refers to them.
 */
#include "containers/setup_resources.h"

#include "config/storage.h"
#include "engine/log/log.h"
#include "engine/resources/app_path.h"
#include "engine/resources/composite_resources_provider.h"
#include "platform/dialogs.h"

#include <memory>
#include <optional>

namespace {

const char *const caption = "Kestrune";
const char *const notice = "You are running Kestrune outside of the Drevanta folder.\n"
                           "Please specify the path to the Drevanta folder.\n"
                           "It will be saved automatically.";

// open_qdf and the installed stack share this one object, so opening another archive changes what
// an already installed stack serves.
qdf_resources_provider &get_qdf_provider()
{
    static qdf_resources_provider qdf;
    return qdf;
}

// "dvta_path" with the separator a hand-written value may lack.
std::string data_folder()
{
    std::string folder = config::get_var("dvta_path");
    // "games/data" becomes "games/data/". An empty value stays empty, since a lone slash would
    // mean the file system root; open_qdf then looks for datafile.qdf in the working directory.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// Reads "dvta_path" afresh, so a new folder must be stored there first. The provider closes its
// former archive before it tries the new one, so a failure leaves none open.
bool open_qdf()
{
    std::string archive = data_folder() + "datafile.qdf";
    return get_qdf_provider().open(archive.c_str());
}

// The QDF name `name` is found under, trying "target/", "common/" and no prefix in that
// order; none when the archive has none of them.
std::optional<std::string> find_in_qdf(qdf_resources_provider &qdf, const std::string &name)
{
    // The first hit wins: a name stored under both "target/" and "common/" is served from
    // "target/".
    for (const char *prefix : {"target/", "common/", ""}) {
        std::string prefixed = prefix + name;
        if (qdf.has(prefixed.c_str()))
            return prefixed;
    }
    return std::nullopt;
}

// Returns false so that a caller can log and fail in one statement. The folder shown is the value
// at the time of the call, including one that was just chosen.
bool give_up(const char *why)
{
    zuk_log::get_log() << "data folder set-up failed: " << why << "; set \"dvta_path\" in " << config::get_path()
                       << " to the Drevanta folder that holds datafile.qdf (now \""
                       << config::get_var("dvta_path") << "\")\n";
    return false;
}

} // namespace

zuk_resources::zip_resources_provider &get_campaign_provider()
{
    static zuk_resources::zip_resources_provider campaign("");
    return campaign;
}

std::string choose_folder()
{
    std::string folder = platform::choose_folder(caption);
    // An empty result means that no folder was chosen and must stay empty, because setup_resources
    // tests for it.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// Keeps references to both providers passed in, so they must outlive this object. The folders are
// set before dpl.open, which searches them.
target_resource_provider::target_resource_provider(zuk_resources::resources_provider &campaign_,
                                                   qdf_resources_provider &qdf_, const std::string &program,
                                                   const std::string &game)
    : campaign(campaign_), qdf(qdf_)
{
    program_folder.set_folder(program.c_str());
    game_folder.set_folder(game.c_str());
    game_folder.set_case_insensitive(true);

    // The DPL archive and its index are found in the folders first, then in the QDF
    // archive; the previous provider comes back before the chain goes away.
    zuk_resources::composite_resources_provider chain;
    chain.add_provider(&program_folder);
    chain.add_provider(&game_folder);
    chain.add_provider(&qdf);
    zuk_resources::resources_provider *previous = &zuk_resources::get_resources_provider();
    // dpl.open takes no provider, so the chain is made the current one for the length of that
    // call.
    zuk_resources::set_resources_provider(&chain);
    dpl.open(); // without the archive the stack simply has no DPL names
    zuk_resources::set_resources_provider(previous);
}

// The first layer that has the name serves it: campaign, DPL, QDF archive, program folder, game
// folder. A file in an earlier layer thus replaces one of the same name further down.
zuk_resources::resource_data *target_resource_provider::access(const char *name)
{
    if (!name)
        return nullptr;
    if (campaign.has(name))
        return campaign.access(name);
    if (dpl.has(name))
        return dpl.access(name);
    if (const auto in_qdf = find_in_qdf(qdf, name))
        return qdf.access(in_qdf->c_str());
    if (program_folder.has(name))
        return program_folder.access(name);
    // The last layer is not asked first whether it has the name; its own answer stands for a name
    // found nowhere.
    return game_folder.access(name);
}

bool target_resource_provider::has(const char *name)
{
    if (!name)
        return false;
    return find_in_qdf(qdf, name) || program_folder.has(name) || game_folder.has(name);
}

// Gives the spelling a folder uses for a file, but only where access would still reach the same
// file by it. Names served by a layer above the folders come back unchanged.
std::string target_resource_provider::resolved_name(const char *name)
{
    if (!name)
        return {};
    if (campaign.has(name) || dpl.has(name) || find_in_qdf(qdf, name))
        return name;
    zuk_resources::file_resources_provider &folder = program_folder.has(name) ? program_folder : game_folder;
    std::string resolved = folder.resolved_name(name);
    if (resolved == name)
        return resolved;
    const char *spelling = resolved.c_str();
    // If "Data/A.bin" resolves to "data/a.bin" in the game folder while the DPL archive has
    // "data/a.bin", access would open the DPL entry for the new spelling. The name is then
    // returned as it was asked for. The program folder is tested only for a game folder file, as
    // it comes before that folder alone.
    if (campaign.has(spelling) || dpl.has(spelling) || find_in_qdf(qdf, resolved) ||
        (&folder == &game_folder && program_folder.has(spelling)))
        return name;
    return resolved;
}

namespace {

bool stack_installed = false;

// One stack for the run. A set-up repeated later rebuilds it in place, after the old one is
// no longer current.
void install_stack()
{
    static std::unique_ptr<target_resource_provider> target;
    // Only the old stack is taken out of use here, since it is about to be destroyed; a different
    // current provider stays until the new stack replaces it.
    if (target && &zuk_resources::get_resources_provider() == target.get())
        zuk_resources::set_resources_provider(nullptr);
    // Destroyed before the new one is built, so two stacks never exist side by side.
    target.reset();
    target = std::make_unique<target_resource_provider>(get_campaign_provider(), get_qdf_provider(),
                                                        zuk_system::get_app_path(), data_folder());
    zuk_resources::set_resources_provider(target.get());
    stack_installed = true;
}

} // namespace

bool setup_resources()
{
    // Written to the file at exit, so that the user finds the key to edit.
    config::insert_default("dvta_path", "", true);

    if (!open_qdf()) {
        if (!platform::message_box(caption, notice))
            return give_up("the notice was dismissed");
        std::string folder = choose_folder();
        if (folder.empty()) {
            const std::string nobody = platform::why_no_dialog();
            // The joined string is a temporary that lives until the end of this statement, long
            // enough for give_up to log it.
            return give_up(nobody.empty() ? "no folder was chosen"
                                          : ("no folder could be asked for: " + nobody).c_str());
        }
        // Must come before open_qdf, which takes the folder from this variable.
        config::set_var("dvta_path", folder);
        if (!open_qdf())
            return give_up("the chosen folder holds no readable datafile.qdf");
    }
    install_stack();
    return true;
}

bool use_data_folder(const std::string &folder)
{
    config::insert_default("dvta_path", "", true);
    config::set_var("dvta_path", folder);
    // An empty folder is refused without a try, because open_qdf would otherwise search the
    // working directory. No dialog is shown on this path.
    if (folder.empty() || !open_qdf())
        return give_up("the folder given holds no readable datafile.qdf");
    install_stack();
    return true;
}

// Turns true with the first installed stack and is not cleared afterwards.
bool data_folder_ready() { return stack_installed; }
