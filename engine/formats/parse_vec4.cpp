#include "engine/formats/parse_vec4.h"

#include <locale>
#include <sstream>
#include <string>

namespace zuk_formats {

zuk_math::vec4 parse_vec4(std::string_view text)
{
    std::string spaced(text);
    for (char &c : spaced)
        if (c == ',')
            c = ' ';
    std::istringstream in(spaced);
    in.imbue(std::locale::classic());
    // The stream's own allocations may be refused inside a load: that stops the load rather
    // than reading as a missing component.
    in.exceptions(std::ios::badbit);
    float v[4] = {0, 0, 0, 0};
    for (float &component : v) {
        float value;
        if (!(in >> value))
            break;
        component = value;
    }
    return {v[0], v[1], v[2], v[3]};
}

} // namespace zuk_formats
