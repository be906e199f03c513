#include "app/menu_lists.h"

#include "containers/data_folders.h"
#include "containers/xml.h"
#include "engine/log/log.h"
#include "engine/resources/zip_resources_provider.h"

#include <pugixml.hpp>

namespace gui {

namespace {

// The served game's own locations, in the order the menu lists them.
const location_info built_in_locations[] = {
    {"ms01", "Miami"},        {"ms06", "Dubai"},       {"ms30", "Paris"},    {"ms50", "Tokyo"},
    {"ms51", "Honolulu"},     {"ms08x", "Beliy Base"}, {"ms09", "Black Sea"}, {"ms12t", "Florida"},
    {"ms11b", "Moscow"},      {"ms14", "Washington"}};

// An archive's "info.xml": false, with nothing filled, when the archive does not open, has no
// readable info or the root has no name.
bool read_info(const std::string &archive_name, bool with_description, mission_info &record)
{
    zuk_resources::zip_resources_provider archive;
    if (!archive.open(archive_name.c_str()))
        return false;
    pugi::xml_document document;
    if (!load_xml(archive.access("info.xml"), document)) {
        zuk_log::log_printf("no readable info.xml in %s\n", archive_name.c_str());
        return false;
    }
    const pugi::xml_node root = document.first_child();
    const char *name = root.attribute("name").value();
    if (!*name) {
        zuk_log::log_printf("info.xml of %s names nothing\n", archive_name.c_str());
        return false;
    }
    record.name = name;
    if (with_description)
        record.description = root.child("description").text().get();
    return true;
}

} // namespace

std::vector<mission_info> read_archive_infos(const std::vector<std::string> &names, const std::string &folder)
{
    std::vector<mission_info> records;
    const bool missions = folder == "missions/";
    for (const std::string &name : names) {
        mission_info record;
        if (!read_info(name, missions, record))
            continue;
        // Packs are named below their folder; missions and campaigns by their whole path.
        record.id = folder == "locations/" && name.compare(0, folder.size(), folder) == 0 ? name.substr(folder.size())
                                                                                          : name;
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
    if (missions.empty())
        missions = read_archive_infos(list_files("missions/"), "missions/");
    return missions;
}

const std::vector<campaign_info> &archive_lists::get_campaigns()
{
    if (campaigns.empty())
        for (mission_info &campaign : read_archive_infos(list_files("campaigns/"), "campaigns/"))
            campaigns.push_back({std::move(campaign.id), std::move(campaign.name)});
    return campaigns;
}

archive_lists &get_archive_lists()
{
    static archive_lists lists;
    return lists;
}

} // namespace gui
