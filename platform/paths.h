#pragma once
// Where the program and its settings live, and file lookups that forgive letter case.

#include <string>

namespace platform {

// Folder of the running program with "/" separators and a trailing "/".
const std::string &program_folder();

// Folder that holds the user's configuration file, without a trailing "/":
// $APPDATA when set, else $XDG_CONFIG_HOME, else $HOME/.config (else ".").
std::string config_folder();

// Creates `folder` and any missing parents; true when it exists afterwards. On failure `why`
// receives the system's reason.
bool make_folders(const std::string &folder, std::string &why);

// Looks up `relative` (components separated by "/") under `folder`, matching each
// component exactly first and then without regard to ASCII letter case.
// On success `found` receives the relative path as it is spelt on disk.
bool find_case_insensitive(const std::string &folder, const std::string &relative, std::string &found);

} // namespace platform
