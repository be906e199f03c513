// The location parameters a location starts from: every field named and read through its
// name, all zero except the three defaults.

#include "renderer/location_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct field {
    std::string name;
    std::vector<float> values;
};

template <size_t n> std::vector<float> values_of(const std::array<float, n> &a) { return {a.begin(), a.end()}; }
std::vector<float> values_of(float v) { return {v}; }
std::vector<float> values_of(const zuk_math::vec3 &v) { return {v.x, v.y, v.z}; }

// Every field in declaration order, read through its name.
std::vector<field> fields_of(const renderer::location_params &p)
{
    const renderer::cloud_params &c = p.cloud;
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

TEST(location_params, a_fresh_record_is_zero_but_for_fog_density_light_direction_and_map_shading)
{
    const renderer::location_params fresh;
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
    ASSERT_EQ(sizeof(renderer::location_params), 172 * sizeof(float));
    float words[172];
    std::memcpy(words, &fresh, sizeof words);
    std::vector<float> laid_out;
    for (const field &f : fields_of(fresh))
        laid_out.insert(laid_out.end(), f.values.begin(), f.values.end());
    EXPECT_EQ(std::vector<float>(words, words + 172), laid_out);

    // The nested records start from zero of their own accord.
    const renderer::cloud_params clouds;
    float cloud_words[18];
    std::memcpy(cloud_words, &clouds, sizeof cloud_words);
    EXPECT_EQ(std::vector<float>(cloud_words, cloud_words + 18), std::vector<float>(18, 0.0f));
    EXPECT_EQ(values_of(renderer::light_block{}), std::vector<float>(38, 0.0f));
}

} // namespace
