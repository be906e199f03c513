// TDP texture packs as a model-id folder's loader reads them: the input is the pack's list
// and the files it may name, separated by "#--#": the first part is the list
// "pack_t01.tdp", the next ones the files "0.nfh", "1.pih", "2.img", "3.pih", "4.img", ...
// The textures go into the shared cache on the capturing back end.

#include "containers/shared_textures.h"
#include "containers/texture_packs.h"
#include "fuzz/fuzz_support.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        fuzz::render_api(); // the capturing back end is the current one
        fuzz::memory_provider files;
        fuzz::current_provider current(files);

        const std::string_view input(reinterpret_cast<const char *>(data), size);
        const std::string_view separator = "#--#";
        size_t start = 0;
        for (int part = -1; start <= input.size() && part < 64; ++part) {
            size_t end = input.find(separator, start);
            if (end == std::string_view::npos)
                end = input.size();
            const std::string bytes(input.substr(start, end - start));
            if (part < 0)
                files.add("pack_t01.tdp", bytes);
            else
                files.add(std::to_string(part) + (part == 0 ? ".nfh" : part % 2 ? ".pih" : ".img"), bytes);
            start = end + separator.size();
        }
        read_text_list("pack_t01.tdp");
        load_tdp("pack_t01.tdp");
    });
    renderer::clear_shared_textures();
    fuzz::render_api().clear_calls();
    return 0;
}
