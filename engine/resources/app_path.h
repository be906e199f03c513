#pragma once

namespace zuk_system {

// Folder of the program file with "/" separators and a trailing "/".
const char *get_app_path();

} // namespace zuk_system
