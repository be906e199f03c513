#pragma once
// The program's own data folders beside it ("locations/", "missions/", "campaigns/").

#include <string>
#include <vector>

// Every file below the program's folder + `folder`, searched recursively, each given as
// `folder` followed by its relative path, sorted by bytes. Empty when the folder is missing.
std::vector<std::string> list_data_folders(const std::string &folder);
