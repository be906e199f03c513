/*
 * Serves the files of one custom location pack at a time, from a zip archive or from a folder seen
 * through the current provider. A single shared state holds both kinds of provider and a pointer
 * to the one in use, next to the name it was opened for. A request for another name closes the old
 * pack before opening the new one. The name check is what keeps lookups below "locations/".
 */
#include "containers/custom_locations.h"

#include "engine/log/log.h"
#include "engine/resources/zip_resources_provider.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string locations_folder = "locations/";

// True when `ok` holds for every "/"-separated segment of `name`, empty ones included.
template <class test>
bool all_segments(const std::string &name, test ok)
{
    size_t start = 0;
    // The <= lets a trailing "/" produce a last empty segment: "a/" gives "a" and then "", and
    // start = 3 ends the loop.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (!ok(std::string_view(name.data() + start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

// A relative path inside a pack: no "..", not absolute; "\" counts as "/".
bool is_valid_inner_name(const std::string &name)
{
    // Looks for "/" only, so the name must have been through fix_name first. Empty and "."
    // segments pass here, unlike in location names.
    if (name.empty() || name[0] == '/')
        return false;
    return all_segments(name, [](std::string_view segment) { return segment != ".."; });
}

// A folder pack: the names below "locations/<name>/" of the current provider.
class folder_pack_provider : public zuk_resources::resources_provider {
public:
    void set_prefix(const std::string &value)
    {
        // full_name reads prefix in a reader section, so the change has to be made as a writer.
        writer_section section(*this);
        prefix = value;
    }

    zuk_resources::resource_data *access(const char *name) override
    {
        std::string path;
        if (!full_name(name, path))
            return nullptr;
        return zuk_resources::get_resources_provider().access(path.c_str());
    }
    bool has(const char *name) override
    {
        std::string path;
        return full_name(name, path) && zuk_resources::get_resources_provider().has(path.c_str());
    }
    void lock() override
    {
        begin_read();
        std::lock_guard<std::mutex> guard(names_mutex);
        // Cleared before the prefix test, so a closed pack lists nothing instead of the previous
        // pack's names.
        names.clear();
        if (prefix.empty())
            return;
        auto &source = zuk_resources::get_resources_provider();
        source.lock();
        const int count = source.get_resources_count();
        for (int i = 0; i < count; ++i) {
            const char *listed = source.get_resource_name(i);
            // With prefix "locations/a/", "locations/a/info.xml" is kept as "info.xml"; the
            // folder's own name, with nothing after the prefix, is dropped. The names are copied
            // because they are handed out after the source is unlocked.
            if (listed && std::string_view(listed).starts_with(prefix) && listed[prefix.size()])
                names.emplace_back(listed + prefix.size());
        }
        source.unlock();
    }
    int get_resources_count() override
    {
        std::lock_guard<std::mutex> guard(names_mutex);
        return static_cast<int>(names.size());
    }
    const char *get_resource_name(int index) override
    {
        std::lock_guard<std::mutex> guard(names_mutex);
        // The pointer outlives the guard but not the next lock(), which clears the strings.
        return index >= 0 && index < static_cast<int>(names.size()) ? names[index].c_str() : nullptr;
    }

private:
    bool full_name(const char *name, std::string &path)
    {
        reader_section section(*this);
        if (prefix.empty())
            return false;
        const std::string fixed = zuk_resources::fix_name(name);
        if (!is_valid_inner_name(fixed)) {
            zuk_log::get_log() << "invalid name in location pack: " << fixed << "\n";
            return false;
        }
        path = prefix + fixed;
        return true;
    }

    std::string prefix; // "locations/<name>/", empty when no folder pack is open
    std::mutex names_mutex;
    std::vector<std::string> names;
};

struct custom_location_state {
    std::string found_name; // last name is_custom_location found present
    std::string provider_name;
    zuk_resources::zip_resources_provider zip;
    folder_pack_provider folder;
    // Points at one of the two members above and is never null; with no pack open it is the closed
    // zip.
    zuk_resources::resources_provider *provider = &zip;
};

// Never destroyed: an open pack must not be released after the open-file cache is gone.
custom_location_state &state()
{
    static custom_location_state *instance = new custom_location_state;
    return *instance;
}

// Logs malformed names; the empty name is silently no pack.
bool check_name(const std::string &name)
{
    if (name.empty())
        return false;
    if (!is_valid_location_name(name)) {
        zuk_log::get_log() << "invalid location name: " << name.substr(0, max_location_name) << "\n";
        return false;
    }
    return true;
}

} // namespace

bool is_valid_location_name(const std::string &name)
{
    if (name.empty() || name.size() > max_location_name || name[0] == '/')
        return false;
    // Paths are passed on as C strings, so a NUL inside the name would make the lookup use a
    // shorter path than the one checked.
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    return all_segments(name, [](std::string_view segment) {
        return !segment.empty() && segment != "." && segment != "..";
    });
}

bool is_custom_location(const std::string &name)
{
    custom_location_state &s = state();
    if (!check_name(name))
        return false;
    // Only hits are remembered. A name not found is looked up again each time, while a found one
    // stays true until another is found or forget_custom_locations runs.
    if (name == s.found_name)
        return true;
    if (!zuk_resources::get_resources_provider().has((locations_folder + name).c_str()))
        return false;
    s.found_name = name;
    return true;
}

void forget_custom_locations()
{
    custom_location_state &s = state();
    s.found_name.clear();
    // The empty name closes whatever is open and is not logged as malformed.
    get_custom_location_provider("");
}

zuk_resources::resources_provider &get_custom_location_provider(const std::string &name)
{
    custom_location_state &s = state();
    // This also holds for a pack that failed to open: it is not tried again until a different name
    // has been asked for.
    if (name == s.provider_name)
        return *s.provider;
    // Both providers are emptied before the name is checked, so any failure below returns an empty
    // one. References handed out earlier stay valid, but no longer show the old pack.
    s.zip.close_archive();
    s.folder.set_prefix("");
    s.provider = &s.zip;
    s.provider_name = name;
    if (!check_name(name))
        return *s.provider;

    const std::string pack = locations_folder + name;
    auto &source = zuk_resources::get_resources_provider();
    // An info.xml below the path marks a folder pack; anything else is tried as a zip archive.
    if (source.has((pack + "/info.xml").c_str())) {
        s.folder.set_prefix(pack + "/");
        s.provider = &s.folder;
    } else if (!s.zip.open_archive(source.access(pack.c_str()))) {
        zuk_log::get_log() << "unable to open location pack " << pack << "\n";
    }
    return *s.provider;
}
