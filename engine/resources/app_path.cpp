/*
 * Passes on the platform layer's program folder as a C string.
 */
#include "engine/resources/app_path.h"

#include "platform/paths.h"

namespace zuk_system {

const char *get_app_path()
{
    return platform::program_folder().c_str();
}

} // namespace zuk_system
