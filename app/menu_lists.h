#pragma once
// The locations, missions and campaigns the menu offers. Locations are the ten the served game
// has plus the custom packs below "locations/"; missions and campaigns are zip archives below
// "missions/" and "campaigns/" beside the program. An archive counts when its "info.xml" root
// carries a non-empty "name". Each list is built by the first request and then kept for the
// run, an empty one too: a folder without a usable archive is not scanned again at every
// request. Game thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace gui {

struct location_info {
    std::string id;
    std::string name;
};

struct mission_info {
    std::string id; // the archive's name beside the program, "missions/..."
    std::string name;
    std::string description;
};

struct campaign_info {
    std::string id; // "campaigns/..."
    std::string name;
};

class archive_lists {
public:
    // Lists every file below a folder of the program's ("missions/"), each with the folder in
    // front, sorted.
    using lister = std::function<std::vector<std::string>(const std::string &folder)>;

    // By default the files beside the program.
    explicit archive_lists(lister list_files = {});

    const std::vector<location_info> &get_locations();
    const std::vector<mission_info> &get_missions();
    const std::vector<campaign_info> &get_campaigns();

private:
    lister list_files;
    std::vector<location_info> locations;
    std::vector<mission_info> missions;
    std::vector<campaign_info> campaigns;
    bool missions_read = false;
    bool campaigns_read = false;
};

// The lists the menu and the script functions use.
archive_lists &get_archive_lists();

// The records of one folder's archives, opened by their listed names through the current
// provider; archives without a usable "info.xml" are left out. The description is read for
// missions only; for the other folders it stays empty. A list is kept for the run, so it holds
// at most `max_list_records` records and `max_list_bytes` bytes of them (texts included): the
// archive that would pass either and those after it are left out, with one log line.
inline constexpr size_t max_list_records = 1024;
inline constexpr size_t max_list_bytes = size_t(4) << 20;
std::vector<mission_info> read_archive_infos(const std::vector<std::string> &names, const std::string &folder);

} // namespace gui
