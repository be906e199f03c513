/*
 * Lists a folder beside the program through a temporary file provider.
 */
#include "containers/data_folders.h"

#include "engine/resources/app_path.h"
#include "engine/resources/file_resources_provider.h"

#include <algorithm>

std::vector<std::string> list_data_folders(const std::string &folder)
{
    std::vector<std::string> result;
    const char *app_path = zuk_system::get_app_path();
    if (!app_path || !*app_path)
        return result;
    zuk_resources::file_resources_provider provider;
    if (!provider.set_folder((std::string(app_path) + folder).c_str()))
        return result;
    // The count and names are read between lock and unlock, and copied into result because the
    // provider ends with this call.
    provider.lock();
    const int count = provider.get_resources_count();
    for (int i = 0; i < count; ++i)
        if (const char *name = provider.get_resource_name(i))
            result.push_back(folder + name);
    provider.unlock();
    std::sort(result.begin(), result.end());
    return result;
}
