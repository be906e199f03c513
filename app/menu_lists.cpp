#include "app/menu_lists.h"

#include "containers/data_folders.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/resources/zip_resources_provider.h"

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace gui {

namespace {

// The served game's own locations, in the order the menu lists them.
const location_info built_in_locations[] = {
    {"ms01", "Miami"},        {"ms06", "Dubai"},       {"ms30", "Paris"},    {"ms50", "Tokyo"},
    {"ms51", "Honolulu"},     {"ms08x", "Beliy Base"}, {"ms09", "Black Sea"}, {"ms12t", "Florida"},
    {"ms11b", "Moscow"},      {"ms14", "Washington"}};

// The list needs the root's name and the description, which a well-formed info.xml gives in
// its first lines: a longer file is read only this far, as a start that stops early. The
// document of so much text fits a load's fixed allowance whatever the text.
constexpr size_t info_read_limit = size_t(256) << 10;

// The start of an archive's "info.xml" as a document. Beyond the read limit the elements
// closed so far are kept; a shorter file that does not parse gives false.
bool read_info_document(zuk_resources::resources_provider &archive, const std::string &archive_name,
                        pugi::xml_document &document)
{
    // Released however the read ends, a load that stops included.
    const auto release = [](zuk_resources::resource_data *d) { d->release(); };
    const std::unique_ptr<zuk_resources::resource_data, decltype(release)> data(
        zuk_resources::access_in_load(archive, "info.xml"), release);
    if (!data)
        return false;
    const uint64_t size = data->get_size();
    const bool cut = size > info_read_limit;
    std::string text(static_cast<size_t>(cut ? info_read_limit : size), '\0');
    const bool read = text.empty() || data->read_chunk(text.data(), text.size(), 0);
    if (!read) {
        zuk_log::log_printf("unable to read info.xml in %s\n", archive_name.c_str());
        return false;
    }
    if (cut)
        zuk_log::log_printf("info.xml in %s is longer than %u bytes: only its start is read\n", archive_name.c_str(),
                            static_cast<unsigned>(info_read_limit));
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
    // Cut short, the elements closed so far stand; a document that could not be held does not.
    if (!result && (!cut || result.status == pugi::status_out_of_memory)) {
        zuk_log::log_printf("info.xml in %s does not parse: %s\n", archive_name.c_str(), result.description());
        return false;
    }
    return true;
}

// An archive's "info.xml": false, with nothing filled, when the archive does not open, has no
// readable info or the root has no name. Each archive is a load of its own: one that reaches
// its limit is left out and the others are still read.
bool read_info(const std::string &archive_name, bool with_description, mission_info &record)
{
    zuk_resources::zip_resources_provider archive;
    if (!archive.open(archive_name.c_str()))
        return false;
    std::string name, description;
    const bool loaded = zuk_memory::run_load(archive_name, 0, [&]() -> bool {
        pugi::xml_document document;
        if (!read_info_document(archive, archive_name, document)) {
            zuk_log::log_printf("no readable info.xml in %s\n", archive_name.c_str());
            return false;
        }
        const pugi::xml_node root = document.first_child();
        name = root.attribute("name").value();
        if (name.empty()) {
            zuk_log::log_printf("info.xml of %s names nothing\n", archive_name.c_str());
            return false;
        }
        if (with_description)
            description = root.child("description").text().get();
        return true;
    });
    if (!loaded)
        return false;
    record.name = std::move(name);
    record.description = std::move(description);
    return true;
}

// What one list holds for the run: each record weighs its texts and its own size.
size_t record_bytes(const mission_info &record)
{
    return sizeof(mission_info) + record.id.size() + record.name.size() + record.description.size();
}

} // namespace

std::vector<mission_info> read_archive_infos(const std::vector<std::string> &names, const std::string &folder)
{
    std::vector<mission_info> records;
    size_t held = 0;
    const bool missions = folder == "missions/";
    for (const std::string &name : names) {
        if (records.size() >= max_list_records) {
            zuk_log::log_printf("the list of %s keeps at most %u archives: %s and those after it are left out\n",
                                folder.c_str(), static_cast<unsigned>(max_list_records), name.c_str());
            break;
        }
        mission_info record;
        if (!read_info(name, missions, record))
            continue;
        // Packs are named below their folder; missions and campaigns by their whole path.
        record.id = folder == "locations/" && name.compare(0, folder.size(), folder) == 0 ? name.substr(folder.size())
                                                                                          : name;
        // A full list reads no further: the archives after it would only be read to be dropped.
        const size_t bytes = record_bytes(record);
        if (bytes > max_list_bytes - held) {
            zuk_log::log_printf("the list of %s keeps at most %u bytes: %s and those after it are left out\n",
                                folder.c_str(), static_cast<unsigned>(max_list_bytes), name.c_str());
            break;
        }
        held += bytes;
        records.push_back(std::move(record));
    }
    return records;
}

archive_lists::archive_lists(lister list) : list_files(std::move(list))
{
    if (!list_files)
        list_files = list_data_folders;
}

const std::vector<location_info> &archive_lists::get_locations()
{
    if (locations.empty()) {
        locations.assign(std::begin(built_in_locations), std::end(built_in_locations));
        for (mission_info &pack : read_archive_infos(list_files("locations/"), "locations/"))
            locations.push_back({std::move(pack.id), std::move(pack.name)});
    }
    return locations;
}

const std::vector<mission_info> &archive_lists::get_missions()
{
    if (!missions_read) {
        missions = read_archive_infos(list_files("missions/"), "missions/");
        missions_read = true;
    }
    return missions;
}

const std::vector<campaign_info> &archive_lists::get_campaigns()
{
    if (!campaigns_read) {
        for (mission_info &campaign : read_archive_infos(list_files("campaigns/"), "campaigns/"))
            campaigns.push_back({std::move(campaign.id), std::move(campaign.name)});
        campaigns_read = true;
    }
    return campaigns;
}

archive_lists &get_archive_lists()
{
    static archive_lists lists;
    return lists;
}

} // namespace gui
