#pragma once
// Shared pieces of the scene mesh tests: a payload of triangle groups (group i covers
// indices 3i to 3i + 2, so a recorded draw names its group), and the groups the
// capturing back end saw drawn.

#include "engine/scene/mesh.h"
#include "tests/support/capturing_render_api.h"

#include <cstdint>
#include <vector>

namespace mesh_test {

// One group per material index, in order, each with a zero box.
inline zuk_scene::shared_mesh triangle_groups(const std::vector<int> &material_indices)
{
    zuk_scene::shared_mesh payload;
    const int count = static_cast<int>(material_indices.size()) * 3;
    std::vector<float> vertices(static_cast<std::size_t>(count) * 3, 0.0f);
    std::vector<std::uint16_t> indices;
    for (int i = 0; i < count; ++i) {
        vertices[static_cast<std::size_t>(i) * 3] = static_cast<float>(i);
        indices.push_back(static_cast<std::uint16_t>(i));
    }
    if (count > 0) {
        payload.vertices.set_vertex_data(vertices.data(), 12, count);
        payload.vertices.set_index_data(indices.data(), 2, count);
        payload.vertices.set_vertex_pos(0, 3);
    }
    for (std::size_t g = 0; g < material_indices.size(); ++g) {
        zuk_scene::shared_mesh::group group;
        group.material_idx = material_indices[g];
        group.offset = static_cast<std::uint32_t>(g * 3);
        group.count = 3;
        payload.groups.push_back(group);
    }
    return payload;
}

// The groups drawn since the calls were last cleared, in order.
inline std::vector<int> drawn_groups(const test_support::capturing_render_api &api)
{
    std::vector<int> groups;
    for (const test_support::render_call &call : api.calls)
        if (call.name == "draw")
            groups.push_back(call.state.first / 3);
    return groups;
}

} // namespace mesh_test
