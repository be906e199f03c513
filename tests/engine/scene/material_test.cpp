// Materials on the capturing back end: parameters created from the shaders'
// declarations, texture entries from their samplers, binding a pass (values, pass
// state, textures and placeholders), undoing it, and sharing through proxies.

#include "engine/log/warnings.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/skeleton.h"
#include "engine/scene/material.h"
#include "engine/scene/shader_binding.h"

#include "tests/engine/scene/capturing_scene_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::render_call;
using zuk_math::vec4;
using zuk_scene::material_internal;
using zuk_scene::shader_internal;

// Smallest vertex and fragment sections, free of uniforms, so each test shader puts its own
// declarations in front and its parameter or sampler lines behind. The closing newline matters:
// the text appended next begins with an @ directive that needs a line of its own.
const char *const stages = "@vertex\nvoid main(){gl_Position=gl_Vertex;}\n@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n";

// Render state is global, so the fixture resets it both before and after each test. Otherwise a
// shader, texture or blend mode left bound by one test would show up in another's checks.
class material_test : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // tested here before going on with a half-built fixture.
        if (HasFatalFailure())
            return;
        zuk_render::reset_current_state();
        // A carries a default value, while B has none and stands for an eight-element array, which
        // gives one parameter of each form.
        files.add("ab.nsh", std::string("@all\nuniform vec4 a;uniform vec4 b[8];uniform sampler2D n;\n") + stages +
                                "@uniform a A = 1, 2, 3, 4\n@uniform b B\n@sampler n normal\n");
        // Declares A again with another default, so a material using both shaders shows which
        // declaration is kept. The two samplers differ in type, 2-D and cube, which the
        // placeholder test depends on.
        files.add("diffuse.nsh", std::string("@all\nuniform vec4 a;uniform sampler2D d;uniform samplerCube env;\n") +
                                     stages + "@uniform a A = 5, 6, 7, 8\n@sampler d diffuse\n@sampler env sky\n");
    }
    void TearDown() override
    {
        capturing_scene_test::TearDown();
        zuk_render::reset_current_state();
    }

    // Looks a warning up by its exact text; one never logged counts as 0. The registry is shared,
    // so callers compare counts taken before and after a step instead of expecting an absolute
    // number.
    static int warning_count(const std::string &text)
    {
        for (const auto &entry : zuk_log::get_warnings_registry().get_entries())
            if (entry.text == text)
                return entry.count;
        return 0;
    }
};

TEST_F(material_test, parameters_and_textures_come_from_the_shaders)
{
    material_internal m;
    const int opaque = m.add_pass("opaque");
    m.get_pass(opaque).set_shader(shader_internal("ab.nsh"));
    m.get_pass(m.add_pass("shadow")).set_shader(shader_internal("diffuse.nsh"));

    // B stays at index 1 although two shaders declare A: parameters merge by name, so the shadow
    // pass adds no third entry.
    EXPECT_EQ(m.get_param_idx("B"), 1);
    ASSERT_EQ(m.params.size(), 2u);
    EXPECT_EQ(m.params[0].name, "A");
    ASSERT_FALSE(m.params[0].value.empty());
    EXPECT_EQ(*m.params[0].value, vec4(1, 2, 3, 4)); // the first pass's declaration wins
    EXPECT_TRUE(m.params[0].array.empty());
    EXPECT_EQ(m.params[1].name, "B");
    ASSERT_FALSE(m.params[1].array.empty());
    // The length comes from b[8] in the shader, since B has no default to take elements from.
    EXPECT_EQ(*m.params[1].array, material_internal::param_array(8));
    EXPECT_EQ(m.get_param_idx("A"), 0);
    EXPECT_EQ(m.get_param_idx("C"), -1);
    EXPECT_EQ(m.get_param_idx(nullptr), -1);

    // Sampler semantics become texture entries in byte order, each empty.
    ASSERT_EQ(m.textures.size(), 3u);
    // The order is by name, not by pass: "normal" comes from the first pass's shader yet lands
    // between the two entries of the second.
    EXPECT_EQ(m.textures[0].semantics, "diffuse");
    EXPECT_EQ(m.textures[1].semantics, "normal");
    EXPECT_EQ(m.textures[2].semantics, "sky");
    EXPECT_TRUE(m.textures[0].proxy.empty());
    EXPECT_EQ(m.get_texture_idx("normal"), 1);
    EXPECT_EQ(m.get_texture_idx(nullptr), -1);
}

TEST_F(material_test, set_binds_values_state_and_textures_and_unset_undoes_them)
{
    material_internal m;
    m.name = "hull";
    zuk_scene::texture_internal diffuse;
    const std::uint8_t texel[4] = {1, 2, 3, 4};
    ASSERT_TRUE(diffuse.build(texel, 1, 1, zuk_render::texture_format::color_rgba));
    // Textures are set before any pass has a shader that names these semantics, so the entries
    // must survive the shader's arrival for the bound handle to match later.
    m.set_texture("diffuse", diffuse);
    m.set_texture("sky", diffuse);
    material_internal::pass &p = m.get_pass(m.add_pass("opaque"));
    p.set_shader(shader_internal("diffuse.nsh"));
    // The pass gets values unlike those expected after unset, which lets the later checks tell
    // restored fields (blend, depth and color write) from those left alone (cull and depth
    // comparison).
    p.blend = 1;
    p.depth_write = false;
    p.color_write = false;
    p.cull = 1;
    p.depth_comp = zuk_render::depth_func::greater;

    // A caller's copy of the value proxy changes what the next set uploads.
    const int a = m.get_param_idx("A");
    zuk_scene::proxy<vec4> tint(vec4(0.5f, 0.5f, 0.5f, 1));
    m.set_param(a, tint);
    tint->x = 0.25f;

    // Held by reference, so the checks after unset and after the later sets read the current state
    // without fetching it again.
    zuk_render::render_state &state = zuk_render::get_current_state();
    m.set("opaque");
    const shader_internal &shader = m.passes[0].shader;
    EXPECT_EQ(m.current_pass, 0);
    EXPECT_EQ(state.shader, shader.get()->shader.program);
    EXPECT_EQ(last_upload(shader, "a"), (std::vector<float>{0.25f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(state.blend, 1);
    EXPECT_FALSE(state.depth_write);
    EXPECT_EQ(state.depth_comp, zuk_render::depth_func::greater);
    // The layer is the shader's slot for the semantics, which need not equal the index of the
    // material's texture entry.
    const int d_layer = shader.get_texture_slot("diffuse");
    EXPECT_EQ(state.textures[d_layer], diffuse.get_handle());

    m.unset();
    EXPECT_EQ(m.current_pass, -1);
    EXPECT_EQ(state.shader, -1);
    EXPECT_EQ(state.uniform_buffer, -1);
    EXPECT_EQ(state.blend, 0);
    EXPECT_TRUE(state.depth_write);
    EXPECT_TRUE(state.color_write);
    EXPECT_EQ(state.cull, 1); // left as the pass set it
    EXPECT_EQ(state.depth_comp, zuk_render::depth_func::greater);
    EXPECT_EQ(state.textures[d_layer], -1);

    // An unknown pass after a successful set unsets the previous one and binds nothing.
    m.set("opaque");
    m.set("nonexistent");
    EXPECT_EQ(m.current_pass, -1);
    EXPECT_EQ(state.shader, -1);
    // Nothing is checked afterwards; a null pass name only has to be accepted without a crash.
    m.set(nullptr);
}

TEST_F(material_test, missing_textures_warn_and_bind_blinking_placeholders)
{
    material_internal m;
    m.name = "wing";
    m.get_pass(m.add_pass("opaque")).set_shader(shader_internal("diffuse.nsh"));
    // Only "sky" is given a proxy, one holding an empty texture, while "diffuse" keeps an empty
    // proxy. The two cases log different warnings.
    m.set_texture("sky", zuk_scene::texture_internal()); // a handle without a texture
    const int before_proxy = warning_count("invalid texture proxy for semantics 'diffuse' in material 'wing\n");
    const int before_texture = warning_count("invalid texture for semantics 'sky' in material 'wing\n");

    m.set("opaque");
    EXPECT_EQ(warning_count("invalid texture proxy for semantics 'diffuse' in material 'wing\n"), before_proxy + 1);
    EXPECT_EQ(warning_count("invalid texture for semantics 'sky' in material 'wing\n"), before_texture + 1);

    const shader_internal &shader = m.passes[0].shader;
    const zuk_render::render_state &state = zuk_render::get_current_state();
    const int d_layer = shader.get_texture_slot("diffuse");
    const int sky_layer = shader.get_texture_slot("sky");
    // The placeholders: 1x1 RGBA, red or white, flat for the 2-D sampler and a cube for samplerCube.
    auto made_with = [&](int handle, const char *kind) -> const render_call * {
        // Searches the recorded calls for the one that created this handle, so the placeholder's
        // size, format and texels can be read from its arguments.
        for (const render_call &call : api.calls)
            if (call.name == kind && call.args[0] == handle)
                return &call;
        return nullptr;
    };
    const render_call *flat = made_with(state.textures[d_layer], "create_texture");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->args[1], 1);
    EXPECT_EQ(flat->args[3], static_cast<long long>(zuk_render::texture_format::color_rgba));
    // The placeholder blinks, so its colour depends on when set runs; either one has to pass.
    const bool red = flat->data == std::vector<unsigned char>{255, 0, 0, 255};
    const bool white = flat->data == std::vector<unsigned char>{255, 255, 255, 255};
    EXPECT_TRUE(red || white);
    EXPECT_NE(made_with(state.textures[sky_layer], "create_cubemap"), nullptr);

    // Placeholders are not unbound by unset: they stay until overwritten.
    const int placeholder = state.textures[d_layer];
    m.unset();
    EXPECT_EQ(zuk_render::get_current_state().textures[d_layer], placeholder);
}

TEST_F(material_test, parameter_forms)
{
    material_internal m;
    m.get_pass(m.add_pass("p")).set_shader(shader_internal("ab.nsh"));
    const int a = m.get_param_idx("A"), b = m.get_param_idx("B");
    const shader_internal &shader = m.passes[0].shader;

    // An empty array sets the uniform to zero.
    m.set_param_array(a, material_internal::param_array());
    m.set("p");
    // Zeros also prove that the shader's default of 1, 2, 3, 4 does not show through.
    EXPECT_EQ(last_upload(shader, "a"), (std::vector<float>{0, 0, 0, 0}));

    // A value after an array replaces it.
    m.set_param_array(a, material_internal::param_array(3, vec4(9, 9, 9, 9)));
    m.set_param(a, vec4(1, 1, 1, 1));
    EXPECT_TRUE(m.params[a].array.empty());
    m.set("p");
    EXPECT_EQ(last_upload(shader, "a"), (std::vector<float>{1, 1, 1, 1}));

    // Arrays upload their elements, clipped to the uniform's size.
    m.set_param_array(b, material_internal::param_array(10, vec4(2, 2, 2, 2)));
    m.set("p");
    // Ten elements were given but b holds eight, so 8 * 4 = 32 floats go up and the last two
    // elements are dropped.
    EXPECT_EQ(last_upload(shader, "b").size(), 8u * 4u);

    // Out-of-range indices are ignored.
    m.set_param(7, vec4(1, 2, 3, 4));
    m.set_param_array(-1, material_internal::param_array(1));
    EXPECT_EQ(m.params.size(), 2u);

    // A pass parameter overrides the material's value for that pass.
    m.passes[0].pass_params.push_back({"A", vec4(3, 3, 3, 3), -1});
    // The entry was added with uniform -1, meaning unresolved. This call looks "A" up by name and
    // stores its index, 0, so it has to run before set can apply the override.
    m.passes[0].update_pass_params();
    EXPECT_EQ(m.passes[0].pass_params[0].uniform, 0);
    m.set("p");
    EXPECT_EQ(last_upload(shader, "a"), (std::vector<float>{3, 3, 3, 3}));
}

TEST_F(material_test, passes_and_copies)
{
    material_internal m;
    EXPECT_EQ(m.add_pass(nullptr), -1);
    // An empty string is a valid pass name and takes index 0; only null is refused. Adding "x"
    // twice returns the existing index instead of a second pass.
    EXPECT_EQ(m.add_pass(""), 0);
    EXPECT_EQ(m.add_pass("x"), 1);
    EXPECT_EQ(m.add_pass("x"), 1);
    EXPECT_EQ(m.get_pass_idx(nullptr), -1);

    // An index out of range yields a default pass. What is written through this reference must not
    // stick, so the next request again finds blend 0 and an empty name.
    material_internal::pass &def = m.get_pass(-1);
    def.blend = 1;
    def.name = "changed";
    EXPECT_EQ(m.get_pass(-1).blend, 0);
    EXPECT_EQ(material_internal::get_default_pass().name, "");

    // Copies share parameter proxies; set_param on one replaces only its own.
    m.get_pass(1).set_shader(shader_internal("ab.nsh"));
    const int a = m.get_param_idx("A");
    material_internal copy = m;
    EXPECT_EQ(copy.params[a].value.get(), m.params[a].value.get());
    // The copy shares the shader but is marked to rebuild its own maps.
    EXPECT_TRUE(copy.passes[1].maps_dirty);
    EXPECT_EQ(copy.passes[1].shader.get(), m.passes[1].shader.get());
    copy.set_param(a, vec4(7, 7, 7, 7));
    EXPECT_EQ(*m.params[a].value, vec4(1, 2, 3, 4));

    EXPECT_TRUE(m.release());
    EXPECT_TRUE(m.passes.empty());
    EXPECT_TRUE(m.params.empty());
    EXPECT_EQ(m.current_pass, -1);
}

TEST_F(material_test, invalidated_skeletons_upload_again)
{
    files.add("skin.nsh", std::string("@all\nuniform vec3 bones[4];\n") + stages + "@predefined bones \"zuk bones pos\"\n");
    material_internal m;
    m.get_pass(m.add_pass("p")).set_shader(shader_internal("skin.nsh"));
    zuk_render::skeleton s;
    s.add_bone("root", {1, 2, 3}, {}, -1);
    // The current skeleton is a plain pointer to a local, so it is cleared at the end of the test
    // before s goes out of scope.
    zuk_scene::set_current_skeleton(&s);
    m.set("p");
    m.set("p");
    const int program_buffer = m.passes[0].shader.get()->shader.uniform_buffer;
    // Counts only uploads to this program's buffer with three floats, the size of one bone's
    // position, as the skeleton has a single bone.
    auto uploads = [&] {
        int n = 0;
        for (const render_call &call : api.calls)
            n += call.name == "set_uniform" && call.args[0] == program_buffer && call.args[2] == 3;
        return n;
    };
    // Two sets, one upload: an unchanged skeleton is not sent again.
    EXPECT_EQ(uploads(), 1);
    // The skeleton itself has not changed, so only this call can cause the second upload.
    m.invalidate_skeleton(&s);
    m.set("p");
    EXPECT_EQ(uploads(), 2);
    m.unset();
    zuk_scene::set_current_skeleton(nullptr);
}

} // namespace
