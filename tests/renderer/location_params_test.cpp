// The location parameters: the defaults a location starts from, and the ".bin" and ".txt"
// read into the record, whole, cut short and missing. Files come from the mapset writer.

#include "renderer/location_params.h"

#include "engine/memory/memory_reader.h"
#include "tests/containers/memory_resource.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/mapset_writer.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Flattens one member of the record to its name and its floats, so that fields of different types
// can be compared by one loop and a mismatch can name the field it lies in.
struct field {
    std::string name;
    std::vector<float> values;
};

// These overloads bring arrays, single floats and vectors to the same shape. An array of a new
// length needs no overload of its own, since the length is deduced.
template <size_t n> std::vector<float> values_of(const std::array<float, n> &a) { return {a.begin(), a.end()}; }
std::vector<float> values_of(float v) { return {v}; }
std::vector<float> values_of(const zuk_math::vec3 &v) { return {v.x, v.y, v.z}; }

// Every field in declaration order, read through its name.
std::vector<field> fields_of(const renderer::location_params &p)
{
    const renderer::cloud_params &c = p.cloud;
    // The order of the entries matters: the defaults test joins the values and compares them with
    // the raw memory of the record. A new member has to be entered here at its declared place, or
    // the total of 172 and the layout check fail.
    return {
        {"head", values_of(p.head)},
        {"saturation", values_of(p.saturation)},
        {"post", values_of(p.post)},
        {"cloud.far_fade_near", values_of(c.far_fade_near)},
        {"cloud.far_fade_far", values_of(c.far_fade_far)},
        {"cloud.obj_upper", values_of(c.obj_upper)},
        {"cloud.obj_lower", values_of(c.obj_lower)},
        {"cloud.lower_color", values_of(c.lower_color)},
        {"cloud.upper_color", values_of(c.upper_color)},
        {"cloud.ambient_power", values_of(c.ambient_power)},
        {"cloud.diffuse_color", values_of(c.diffuse_color)},
        {"cloud.diffuse_power", values_of(c.diffuse_power)},
        {"cloud.diffuse_min", values_of(c.diffuse_min)},
        {"cloud.sky_sphere_intensity", values_of(c.sky_sphere_intensity)},
        {"cloud.hi_flat_alpha", values_of(c.hi_flat_alpha)},
        {"reserved_a", values_of(p.reserved_a)},
        {"fog", values_of(p.fog)},
        {"light0", values_of(p.light0)},
        {"light1", values_of(p.light1)},
        {"dir_a", values_of(p.dir_a)},
        {"color_a", values_of(p.color_a)},
        {"value_a", values_of(p.value_a)},
        {"light_dir", values_of(p.light_dir)},
        {"value_b", values_of(p.value_b)},
        {"reserved_b", values_of(p.reserved_b)},
        {"specular", values_of(p.specular)},
        {"map", values_of(p.map)},
        {"map2", values_of(p.map2)},
    };
}

// The defaults are checked twice, first by name and then as raw words, so that a member absent
// from fields_of shows up in the total.
TEST(location_params, a_fresh_record_is_zero_but_for_fog_density_light_direction_and_map_shading)
{
    const renderer::location_params fresh;
    // Parentheses give a count and a value, five zeros for the fog and six for the map, while the
    // braces list the three components themselves.
    std::vector<float> expected_fog(5, 0.0f), expected_dir{0, -1, 0}, expected_map(6, 0.0f);
    expected_fog[0] = 0.0196f;
    expected_map[3] = 1.0f;

    size_t total = 0;
    for (const field &f : fields_of(fresh)) {
        total += f.values.size();
        if (f.name == "fog")
            EXPECT_EQ(f.values, expected_fog);
        else if (f.name == "light_dir")
            EXPECT_EQ(f.values, expected_dir);
        else if (f.name == "map")
            EXPECT_EQ(f.values, expected_map);
        else
            EXPECT_EQ(f.values, std::vector<float>(f.values.size(), 0.0f)) << f.name;
    }
    // Named fields cover the whole record: 172 floats and nothing between them.
    EXPECT_EQ(total, 172u);
    // This has to be an assertion that stops the test: the copy below takes 172 floats, 688 bytes,
    // straight out of the object, and a smaller record would be read past its end.
    ASSERT_EQ(sizeof(renderer::location_params), 172 * sizeof(float));
    float words[172];
    std::memcpy(words, &fresh, sizeof words);
    std::vector<float> laid_out;
    for (const field &f : fields_of(fresh))
        laid_out.insert(laid_out.end(), f.values.begin(), f.values.end());
    // Almost every word is zero, so it is the non-zero defaults in fog, light_dir and map that
    // show a shift in the layout.
    EXPECT_EQ(std::vector<float>(words, words + 172), laid_out);

    // The nested records start from zero of their own accord.
    const renderer::cloud_params clouds;
    // Eighteen floats: four single values, two colours, one power, one more colour and four
    // closing values make 4 + 6 + 1 + 3 + 4.
    float cloud_words[18];
    std::memcpy(cloud_words, &clouds, sizeof cloud_words);
    EXPECT_EQ(std::vector<float>(cloud_words, cloud_words + 18), std::vector<float>(18, 0.0f));
    EXPECT_EQ(values_of(renderer::light_block{}), std::vector<float>(38, 0.0f));
}

// --- Reading the files ---------------------------------------------------------------------

const char *const bin_name = "Map/mapset_ms01.bin";
const char *const txt_name = "Map/mapset_ms01.txt";

// Scales a channel from 0..255 to 0..1, so 51 becomes 0.2. Nothing is clamped, and a channel above
// 255 gives more than 1.
std::array<float, 3> colour_of(const fixtures::mapset_colour &c)
{
    return {c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f};
}

// (0, 0, 1) turned by a about x, then by -b about y.
zuk_math::vec3 direction_of(const fixtures::mapset_direction &d)
{
    // Worked out in double and narrowed once at the end, to keep the expected value close to
    // exact. With a = 90 and b = 0 the cosine of a is all but 0 and the result is (0, -1, 0); with
    // a = 0 and b = 90 it is (-1, 0, 0).
    const double a = d.a * std::numbers::pi / 180, b = d.b * std::numbers::pi / 180;
    return {float(-std::cos(a) * std::sin(b)), float(-std::sin(a)), float(std::cos(a) * std::cos(b))};
}

// Writes three floats in a row starting at `at`; the caller answers for there being room for them.
void put(float *at, const std::array<float, 3> &v) { std::copy(v.begin(), v.end(), at); }
void put(float *at, const zuk_math::vec3 &v) { put(at, std::array<float, 3>{v.x, v.y, v.z}); }

// A light's colours, directions and values where the record keeps them.
renderer::light_block light_of(const fixtures::mapset_light &l)
{
    // The three tables together cover each of the 38 slots once: eight colours of three floats,
    // two directions of three and eight single values, 24 + 6 + 8. Slots 0 to 2 are the first
    // colour, 3 the first value, 4 to 6 the second colour and 7 to 9 the first direction.
    static constexpr int colour_at[8] = {0, 4, 11, 19, 23, 27, 31, 34};
    static constexpr int direction_at[2] = {7, 14};
    static constexpr int value_at[8] = {3, 10, 17, 18, 22, 26, 30, 37};
    renderer::light_block out{};
    for (int i = 0; i < 8; ++i) {
        put(&out[colour_at[i]], colour_of(l.colours[i]));
        out[value_at[i]] = l.values[i];
    }
    for (int i = 0; i < 2; ++i)
        put(&out[direction_at[i]], direction_of(l.directions[i]));
    return out;
}

// A ".bin" with a different value in every place, each colour channel within 0..255.
fixtures::mapset_bin sample_bin()
{
    fixtures::mapset_bin bin;
    // One counter runs through the whole sample. The order of the statements below only decides
    // which number lands where; the file and the expected record are both made from the same
    // object, so reordering them breaks nothing.
    float next = 1;
    const auto fill = [&next](auto &values) {
        for (float &v : values)
            v = next++ * 0.75f;
    };
    // The braces matter here: a braced list is evaluated from left to right, so the three
    // increments happen in a defined order. As arguments in parentheses they would not.
    const auto colour = [&next] { return fixtures::mapset_colour{next++ * 3, next++ * 3, next++ * 3}; };
    const auto direction = [&next] { return fixtures::mapset_direction{next++ * 7 - 200, next++ * 11 - 300}; };
    fill(bin.head);
    fill(bin.post);
    bin.saturation = next++;
    fill(bin.map2);
    fill(bin.fog);
    // Pointers, so that the lights inside `bin` are filled; a list of the lights themselves would
    // hold copies.
    for (fixtures::mapset_light *l : {&bin.light0, &bin.light1}) {
        for (auto &c : l->colours)
            c = colour();
        for (auto &d : l->directions)
            d = direction();
        fill(l->values);
    }
    bin.specular_colour = colour();
    bin.specular_value = next++;
    fill(bin.map);
    bin.dir_a = direction();
    bin.color_a = colour();
    bin.value_a = next++;
    bin.light_dir = direction();
    bin.value_b = next++;
    return bin;
}

// What the record holds after reading all of `bin` (clouds aside).
renderer::location_params record_of(const fixtures::mapset_bin &bin)
{
    // The clouds, reserved_a and reserved_b are not assigned below and keep their zero defaults,
    // so a comparison with this record also demands that reading a file leaves the reserved fields
    // at zero.
    renderer::location_params p;
    p.head = bin.head; // the writer takes the head in record order, as the reader gives it
    p.saturation = bin.saturation;
    p.post = bin.post;
    p.fog = bin.fog;
    p.light0 = light_of(bin.light0);
    p.light1 = light_of(bin.light1);
    p.dir_a = direction_of(bin.dir_a);
    p.color_a = colour_of(bin.color_a);
    p.value_a = bin.value_a;
    p.light_dir = direction_of(bin.light_dir);
    p.value_b = bin.value_b;
    // The record keeps the specular colour in the first three floats and its value in the fourth.
    put(p.specular.data(), colour_of(bin.specular_colour));
    p.specular[3] = bin.specular_value;
    p.map = bin.map;
    p.map2 = bin.map2;
    return p;
}

// Every field, within float rounding of the direction and colour arithmetic.
void expect_record(const renderer::location_params &got, const renderer::location_params &want, const char *what = "")
{
    // Both lists come from the same table, so equal indices mean the same field. The failure text
    // carries `what`, which tells the cases of a loop apart.
    const std::vector<field> g = fields_of(got), w = fields_of(want);
    ASSERT_EQ(g.size(), w.size());
    for (size_t i = 0; i < g.size(); ++i)
        for (size_t k = 0; k < g[i].values.size(); ++k)
            EXPECT_NEAR(g[i].values[k], w[i].values[k], 1e-5f) << what << ": " << g[i].name << "[" << k << "]";
}

class location_params_files : public ::testing::Test {
protected:
    renderer::location_params load(const std::string &name = bin_name)
    {
        // The load takes only a name and finds its files through the current provider, so this has
        // to stand before it.
        const containers_test::scoped_provider current(served);
        renderer::location_params p;
        p.saturation = 99; // a load starts from the defaults
        // An expectation and not an assertion, because a function that returns a value cannot be
        // left by an assertion. A failed load is reported and the record still goes back to the
        // caller.
        EXPECT_TRUE(p.load(name));
        return p;
    }
    // Each test gets a fixture object of its own, so the files served in one test are not seen by
    // the next.
    containers_test::memory_provider served;
};

TEST_F(location_params_files, a_whole_bin_fills_every_field_it_holds_and_the_txt_gives_the_clouds)
{
    const fixtures::mapset_bin bin = sample_bin();
    renderer::location_params want = record_of(bin);
    const fixtures::mapset_cloud cloud{1.5f, 2.5f, 3.5f, 4.5f, {5, 6, 7}, {8, 9, 10}, 11,
                                       {12, 13, 14}, 15, 16, 17, 18.25f};
    // The same numbers spelled out in the order of the record, each different, so that two swapped
    // keys would show.
    want.cloud = {1.5f, 2.5f, 3.5f, 4.5f, {5, 6, 7}, {8, 9, 10}, 11, {12, 13, 14}, 15, 16, 17, 18.25f};
    // The three extra lines follow the good ones. If the reader took them, far_fade_near could end
    // as 50 in place of 1.5, or diffuse_min as 52 in place of 16.
    fixtures::text_params_writer txt;
    fixtures::put_cloud(txt, cloud)
        .real(".cloud.farfade.near", 50) // keys match with their case
        .real(".Cloud.Unknown", 51)
        .line("colour", ".Cloud.Diffuse.Min", ":", "52"); // an unknown type is skipped
    served.add(bin_name, bin.bytes());
    served.add(txt_name, txt.text());

    // 340 floats of four bytes. The cuts in the next test count back from this size.
    ASSERT_EQ(bin.bytes().size(), 1360u);
    expect_record(load(), want, "whole file");
    // The last value sits in the file's last four bytes.
    EXPECT_EQ(load().value_b, bin.value_b);
}

// A short file reads as zeros past its end, the defaults included; the rest is read as usual.
TEST_F(location_params_files, a_short_or_missing_bin_reads_zero_past_its_end)
{
    const fixtures::mapset_bin full = sample_bin();
    struct cut {
        // The length the file is cut to; `kept` then builds the matching expectation when the case
        // runs.
        size_t bytes;
        // The values the cut file still holds, the rest left 0 (a direction of (0, 0) is +z).
        std::function<fixtures::mapset_bin()> kept;
    };
    // The lambdas hold `full` by reference and are called in the loop below, while it is still
    // alive.
    const cut cuts[] = {
        {0, [] { return fixtures::mapset_bin{}; }},
        {760, [&] {
             // The head, the post values and the saturation lie within the first 760 bytes;
             // everything set to zero here comes after them.
             fixtures::mapset_bin b;
             b.head = full.head;
             b.post = full.post;
             b.saturation = full.saturation;
             return b;
         }},
        {1352, [&] {
             fixtures::mapset_bin b = full;
             // Bytes 1352 to 1355 hold the second angle and 1356 to 1359 value_b. The first angle
             // is still in the file, so the direction is decoded from that angle and 0.
             b.light_dir.b = b.value_b = 0; // the second angle is gone
             return b;
         }},
        {1356, [&] {
             fixtures::mapset_bin b = full;
             b.value_b = 0;
             return b;
         }},
        {1359, [&] {
             fixtures::mapset_bin b = full;
             // Three of the four bytes of value_b are still there, yet a float that is not whole
             // counts as 0 and is not pieced together from what remains.
             b.value_b = 0;
             return b;
         }},
    };
    for (const cut &c : cuts) {
        // Each round serves the shorter file under the same name, so the new contents have to take
        // the place of the last ones.
        served.add(bin_name, full.bytes().substr(0, c.bytes));
        expect_record(load(), record_of(c.kept()), ("cut at " + std::to_string(c.bytes)).c_str());
    }

    // A missing file is no error; it yields no fog and the light along +z, not the defaults.
    served.remove(bin_name);
    const renderer::location_params missing = load();
    // These fields have non-zero defaults, 0.0196 for the fog, (0, -1, 0) for the light and 1 for
    // map[3], so they can tell a record read as zeros from one left at its defaults.
    EXPECT_EQ(missing.fog[0], 0.0f);
    EXPECT_EQ(missing.light_dir, zuk_math::vec3(0, 0, 1));
    EXPECT_EQ(missing.map[3], 0.0f);
}

// The name ends in "dat" to show that the ending is replaced by length, without a search for
// "bin", and that the file is still read as the binary one.
TEST_F(location_params_files, the_txt_is_the_name_with_its_last_three_characters_replaced)
{
    fixtures::text_params_writer txt;
    txt.real(".Cloud.HiFlatAlpha", 0.5f);
    served.add("Map/mapset_x.txt", txt.text());
    fixtures::mapset_bin bin;
    // Shows that the parameters come from the ".dat" file itself while the clouds come from the
    // ".txt" beside it.
    bin.saturation = 40;
    served.add("Map/mapset_x.dat", bin.bytes());
    const renderer::location_params p = load("Map/mapset_x.dat");
    EXPECT_EQ(p.cloud.hi_flat_alpha, 0.5f);
    EXPECT_EQ(p.saturation, 40.0f);
    // No ".txt" beside the ".bin": clouds stay 0.
    EXPECT_EQ(load(bin_name).cloud.hi_flat_alpha, 0.0f);
}

TEST(location_params, an_empty_name_resets_to_the_defaults_and_fails)
{
    renderer::location_params p;
    // One value from the binary part and one from the clouds are spoilt first, so the reset has to
    // reach both.
    p.fog[0] = 5;
    p.cloud.obj_upper = 3;
    EXPECT_FALSE(p.load(""));
    expect_record(p, renderer::location_params(), "after an empty name");
}

TEST(location_params, colours_and_directions_decode_from_the_file_encodings)
{
    struct colour_case {
        float file[3]; // blue, green, red as stored
        std::array<float, 3> rgb;
    };
    // The last case has three different channels and so catches a wrong order: stored 51, 102, 204
    // gives red 204 / 255 = 0.8, green 0.4 and blue 0.2.
    const colour_case colours[] = {
        {{255, 128, 0}, {0, 0.5019608f, 1.0f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{51, 102, 204}, {0.8f, 0.4f, 0.2f}},
    };
    for (const colour_case &c : colours) {
        fixtures::byte_sink out;
        for (float v : c.file)
            out.f32(v);
        const std::string bytes = out.bytes();
        zuk_memory::memory_reader in(bytes.data(), bytes.size());
        const std::array<float, 3> got = renderer::location_params::read_color(in);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], c.rgb[k], 1e-7f) << c.file[0] << "," << c.file[1] << "," << c.file[2];
        // A colour has to use up exactly its twelve bytes, or whatever is read after it would
        // start at the wrong place.
        EXPECT_EQ(in.get_remained(), 0u);
    }

    const float half = std::sqrt(0.5f);
    struct direction_case {
        float a, b; // degrees
        zuk_math::vec3 want;
    };
    // For (60, 180) the sine of b is 0 and its cosine -1, which gives x = 0, y = -sin 60 and z =
    // -cos 60 = -0.5. For (45, 45) x is -(0.7071 * 0.7071) = -0.5, so both angles take part.
    const direction_case directions[] = {
        {0, 0, {0, 0, 1}},
        {90, 0, {0, -1, 0}},   // light straight down
        {0, 90, {-1, 0, 0}},
        {-90, 0, {0, 1, 0}},
        {45, 0, {0, -half, half}},
        {60, 180, {0, -std::sqrt(3.0f) / 2, -0.5f}},
        {45, 45, {-0.5f, -half, 0.5f}},
    };
    for (const direction_case &d : directions) {
        fixtures::byte_sink out;
        out.f32(d.a);
        out.f32(d.b);
        const std::string bytes = out.bytes();
        zuk_memory::memory_reader in(bytes.data(), bytes.size());
        const std::string what = std::to_string(d.a) + ", " + std::to_string(d.b);
        test_support::expect_near(renderer::location_params::read_direction(in), d.want, 1e-6f, what.c_str());
        EXPECT_EQ(in.get_remained(), 0u);
    }

    // A value cut short reads as 0 and leaves the reader at the end.
    fixtures::byte_sink out;
    out.f32(255);
    out.f32(255);
    // Blue and green are whole and red has two of its four bytes. The stray bytes must be used up
    // as well, which the check for nothing remaining confirms.
    out.raw("\x01\x02");
    const std::string bytes = out.bytes();
    zuk_memory::memory_reader in(bytes.data(), bytes.size());
    const std::array<float, 3> cut = renderer::location_params::read_color(in);
    // Exact comparison is fine here, since 255 / 255 is exactly 1 and the cut channel is exactly
    // 0.
    EXPECT_EQ(cut, (std::array<float, 3>{0, 1, 1}));
    EXPECT_EQ(in.get_remained(), 0u);
}

} // namespace
