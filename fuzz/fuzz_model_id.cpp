// Models loaded by id, as aircraft and world objects load them: the id's model-id folder
// gives its texture pack ("_t01.tdp", else "_t00.tdp") and its "_com.lst", whose entries name
// the texture packs and model packs loaded in order. The input is a folder of files cut at
// fuzz::file_separator, each piece a resource name, a line break, then the bytes; the model
// "p_fuzz" is loaded from it on the capturing back end.

#include "containers/fhm_mesh.h"
#include "containers/shared_textures.h"
#include "fuzz/fuzz_support.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        test_support::capturing_render_api &api = fuzz::render_api();
        fuzz::memory_provider files;
        for (const std::string &piece : fuzz::split(data, size, fuzz::file_separator)) {
            const size_t line = piece.find('\n');
            if (line != std::string::npos)
                files.add(piece.substr(0, line), piece.substr(line + 1));
        }
        fuzz::current_provider current(files);
        {
            fhm_mesh model;
            model.load_by_id("p_fuzz");
            model.update(16);
        }
        renderer::clear_shared_textures();
        if (!api.errors.empty())
            fuzz::fail(api.errors.front().c_str());
    });
    fuzz::render_api().clear_calls();
    return 0;
}
