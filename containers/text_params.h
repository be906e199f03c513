#pragma once
// Text parameter files such as "Arms/ArmsParam.txt": white-space separated tokens, four
// per parameter (type, name, ":", value), read once into a float map and an integer map.

#include <cstdint>
#include <map>
#include <string>

class text_params {
public:
    // Reads the resource through the current provider; a missing file gives empty maps.
    explicit text_params(const std::string &resource_name);

    // Absent names count as 0 for every user.
    std::map<std::string, float> floats;
    std::map<std::string, int32_t> ints;
};
