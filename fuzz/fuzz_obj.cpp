// OBJ objects of a location pack: the input is the object and, after fuzz::file_separator,
// its material library, both in an in-memory pack. The object is loaded twice into one mesh
// (the second load appends), then every material is looked up by name. Traps when a group
// or a material index leaves its list, a triangle is incomplete, a lookup answers with
// another name, or the mesh holds more than the text could describe.

#include "fuzz/fuzz_support.h"
#include "renderer/obj_mesh.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const std::vector<std::string> files = fuzz::split(data, size, fuzz::file_separator);
    fuzz::memory_provider pack;
    pack.add("objects/thing.obj", files[0]);
    if (files.size() > 1)
        pack.add("objects/thing.mtl", files[1]);

    renderer::obj_mesh mesh;
    for (int pass = 0; pass < 2; ++pass)
        mesh.load("objects/thing.obj", pack);

    if (mesh.vertices.size() % 3 != 0)
        fuzz::fail("a triangle without its three vertices");
    // A vertex takes at least two characters of a face line; each library is read once.
    if (mesh.vertices.size() > 2 * files[0].size())
        fuzz::fail("more vertices than the text holds");
    if (mesh.materials.size() > 2 * (files.size() > 1 ? files[1].size() : 0))
        fuzz::fail("more materials than the library holds");
    for (const renderer::obj_mesh::group &g : mesh.groups) {
        if (g.offset < 0 || g.count < 0 || static_cast<size_t>(g.offset) + static_cast<size_t>(g.count) > mesh.vertices.size())
            fuzz::fail("a group outside the vertices");
        if (g.material < 0 || static_cast<size_t>(g.material) >= mesh.materials.size())
            fuzz::fail("a group without its material");
    }
    for (size_t i = 0; i < mesh.materials.size(); ++i) {
        const auto found = mesh.find_material(mesh.materials[i].name);
        if (found == mesh.materials.end() || found - mesh.materials.begin() > static_cast<long>(i) ||
            found->name != mesh.materials[i].name)
            fuzz::fail("a material not found by its own name");
        fuzz::touch(mesh.materials[i].texture.data(), mesh.materials[i].texture.size());
    }
    if (mesh.find_material("") != mesh.materials.end() && !mesh.find_material("")->name.empty())
        fuzz::fail("the empty name found another");
    return 0;
}
