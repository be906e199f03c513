// Tone curves on the capturing back end: the planar ".tcb" curves become interleaved RGB
// texels of a clamped 256 x 1 texture; a missing or short curve falls back to the default
// curve, then to an identity ramp, each step logged; a custom pack's curve image is its TGA
// name, or the DDS name when the TGA is absent, decoded as DDS first.

#include "renderer/tone_curve.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Curves whose red, green and blue outputs for level i are told apart by formula.
std::uint8_t red_of(int i) { return static_cast<std::uint8_t>(i); }
std::uint8_t green_of(int i) { return static_cast<std::uint8_t>(255 - i); }
std::uint8_t blue_of(int i) { return static_cast<std::uint8_t>(i * 7 + 3); }

std::string tcb(size_t size)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(red_of(i));
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(green_of(i));
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(blue_of(i));
    bytes.resize(size, '\x5a');
    return bytes;
}

// 256 interleaved texels: the curves above, or all three channels equal to i.
std::vector<unsigned char> texels(bool identity)
{
    std::vector<unsigned char> out;
    for (int i = 0; i < 256; ++i) {
        out.push_back(identity ? static_cast<unsigned char>(i) : red_of(i));
        out.push_back(identity ? static_cast<unsigned char>(i) : green_of(i));
        out.push_back(identity ? static_cast<unsigned char>(i) : blue_of(i));
    }
    return out;
}

class tone_curve_test : public scene_test::capturing_scene_test {
protected:
    // The uploaded texels of the texture, and that it is a clamped 256 x 1 RGB texture.
    std::vector<unsigned char> checked_upload(const zuk_scene::texture_internal &t)
    {
        const int handle = t.get_handle();
        const test_support::render_call *made = api.first_with("create_texture", handle);
        if (!made) {
            ADD_FAILURE() << "no texture made";
            return {};
        }
        EXPECT_EQ(t.get_width(), 256);
        EXPECT_EQ(t.get_height(), 1);
        EXPECT_EQ(made->args[3], static_cast<long long>(zuk_render::texture_format::color_rgb));
        const test_support::render_call *wrap = api.last("set_texture_wrap");
        EXPECT_TRUE(wrap && wrap->args == std::vector<long long>({handle, 0, 0}));
        return std::vector<unsigned char>(made->data.begin(), made->data.begin() + 768);
    }

    test_support::capture_log log;
};

TEST_F(tone_curve_test, planar_curves_become_interleaved_texels_of_a_clamped_strip)
{
    // Bytes after the three curves are not part of them.
    for (size_t size : {size_t(768), size_t(800)}) {
        SCOPED_TRACE(size);
        files.add("Map/tonecurve_x.tcb", tcb(size));
        const zuk_scene::texture_internal t = renderer::load_tonecurve("Map/tonecurve_x.tcb");
        EXPECT_EQ(checked_upload(t), texels(false));
        EXPECT_EQ(log.text(), "");
    }
}

TEST_F(tone_curve_test, a_missing_or_short_curve_falls_back_to_the_default_then_to_identity)
{
    struct fallback_case {
        const char *name;
        const char *wanted;  // the resource asked for
        int wanted_size;     // -1: absent
        int default_size;    // -1: absent
        bool identity;       // else the default's curves
        std::vector<std::string> lines;
    };
    const std::string wanted = "tone curve Map/tonecurve_x.tcb: ";
    const std::string fallback = "tone curve Map/tonecurve_default.tcb: ";
    const fallback_case cases[] = {
        {"missing, default present", "Map/tonecurve_x.tcb", -1, 768, false,
         {wanted + "not found\n", wanted + "using Map/tonecurve_default.tcb\n"}},
        {"one byte short, default present", "Map/tonecurve_x.tcb", 767, 768, false,
         {wanted + "767 bytes, 768 needed\n", wanted + "using Map/tonecurve_default.tcb\n"}},
        {"missing, default short", "Map/tonecurve_x.tcb", -1, 10, true,
         {wanted + "not found\n", wanted + "using Map/tonecurve_default.tcb\n", fallback + "10 bytes, 768 needed\n",
          wanted + "using an identity curve\n"}},
        {"empty, default missing", "Map/tonecurve_x.tcb", 0, -1, true,
         {wanted + "not found\n", wanted + "using Map/tonecurve_default.tcb\n", fallback + "not found\n",
          wanted + "using an identity curve\n"}},
        // The default itself is not read twice.
        {"default missing", "Map/tonecurve_default.tcb", -1, -1, true,
         {fallback + "not found\n", fallback + "using an identity curve\n"}},
    };
    for (const fallback_case &c : cases) {
        SCOPED_TRACE(c.name);
        files.remove("Map/tonecurve_x.tcb");
        files.remove("Map/tonecurve_default.tcb");
        if (c.wanted_size >= 0)
            files.add("Map/tonecurve_x.tcb", tcb(768).substr(0, size_t(c.wanted_size)));
        if (c.default_size >= 0)
            files.add("Map/tonecurve_default.tcb", tcb(768).substr(0, size_t(c.default_size)));
        log.clear();
        const zuk_scene::texture_internal t = renderer::load_tonecurve(c.wanted);
        EXPECT_EQ(checked_upload(t), texels(c.identity));
        std::string expected;
        for (const std::string &line : c.lines)
            expected += line;
        EXPECT_EQ(log.text(), expected);
    }
}

TEST_F(tone_curve_test, a_null_name_gives_the_default_curve)
{
    files.add("Map/tonecurve_default.tcb", tcb(768));
    const zuk_scene::texture_internal t = renderer::load_tonecurve(nullptr);
    EXPECT_EQ(checked_upload(t), texels(false));
}

TEST_F(tone_curve_test, a_pack_curve_is_its_tga_or_else_its_dds_decoded_dds_first)
{
    const std::string tga_2x1 = fixtures::tga_image(2, 2, 1, 24).bytes() + std::string("\x10\x20\x30\x40\x50\x60", 6);
    const std::string dds_4x4 = fixtures::dds_white_4x4();
    struct pack_case {
        const char *name;
        const char *tga; // null: absent
        const char *dds;
        int width;       // 0: no texture
        const char *message;
    };
    const pack_case cases[] = {
        {"tga only", "tga", nullptr, 2, ""},
        {"dds only", nullptr, "dds", 4, ""},
        {"both: the tga", "tga", "dds", 2, ""},
        {"empty tga: the dds", "", "dds", 4, ""},
        {"dds bytes under the tga name", "dds", nullptr, 4, ""},
        {"neither", nullptr, nullptr, 0, "unable to load texture: tonecurve.tga - not found\n"},
        {"undecodable", "junk", "dds", 0, "unable to load texture: tonecurve.tga - invalid format\n"},
    };
    auto bytes = [&](const std::string &what) {
        return what == "tga" ? tga_2x1 : what == "dds" ? dds_4x4 : what == "junk" ? std::string(40, '\x07') : what;
    };
    for (const pack_case &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::memory_provider pack;
        if (c.tga)
            pack.add("tonecurve.tga", bytes(c.tga));
        if (c.dds)
            pack.add("tonecurve.dds", bytes(c.dds));
        log.clear();
        const zuk_scene::texture_internal t = renderer::load_tonecurve_tga(pack);
        EXPECT_EQ(t.get_width(), c.width);
        EXPECT_EQ(t.get_handle() >= 0, c.width > 0);
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        if (*c.message == '\0') {
            EXPECT_EQ(log.text().find("unable"), std::string::npos) << log.text();
        }
    }
}

} // namespace
