#include "containers/xml.h"

#include "tests/containers/memory_resource.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <clocale>

using containers_test::memory_resource;

namespace {

// A resource whose reads always fail.
class unreadable_resource : public memory_resource {
public:
    unreadable_resource(int *releases) : memory_resource("<root/>", releases) {}
    bool read_all(void *) override { return false; }
};

} // namespace

TEST(xml, load_xml_parses_and_releases_the_resource)
{
    int releases = 0;
    pugi::xml_document doc;
    ASSERT_TRUE(load_xml(new memory_resource("<?xml version=\"1.0\"?><aircrafts><a id=\"f14\"/></aircrafts>",
                                             &releases),
                         doc));
    EXPECT_EQ(releases, 1);
    EXPECT_STREQ(doc.first_child().name(), "aircrafts");
    EXPECT_STREQ(doc.first_child().child("a").attribute("id").value(), "f14");

    // UTF-16 with a byte-order mark is detected from its first bytes.
    const std::string utf16("\xff\xfe<\0r\0/\0>\0", 10);
    ASSERT_TRUE(load_xml(new memory_resource(utf16), doc));
    EXPECT_STREQ(doc.first_child().name(), "r");
}

TEST(xml, load_xml_failures)
{
    EXPECT_FALSE(load_xml(nullptr, *std::make_unique<pugi::xml_document>()));
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"not well-formed", "<root><a></root>"},
        {"cut off", "<root><a x=\"1"},
        {"empty", ""},
        {"binary", std::string("\0\x01\x02\xff", 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::capture_log log;
        int releases = 0;
        pugi::xml_document doc;
        doc.append_child("old");
        EXPECT_FALSE(load_xml(new memory_resource(c.text, &releases), doc));
        EXPECT_EQ(releases, 1);
        EXPECT_TRUE(log.contains("unable to parse xml document")) << log.text();
        EXPECT_FALSE(doc.child("old")); // cleared, never stale
    }

    test_support::capture_log log;
    int releases = 0;
    pugi::xml_document doc;
    EXPECT_FALSE(load_xml(new unreadable_resource(&releases), doc));
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(log.contains("unable to read xml document"));
}

TEST(xml, read_vec3_reads_decimal_attributes_independently_of_the_locale)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<p><a y=\"2.5\"/><b x=\"-1e2\" y=\" +3\" z=\"abc\"/><c x=\"1,5\"/></p>"));
    // A locale with a decimal comma must not change the result.
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    const zuk_math::vec3 a = read_vec3(doc.first_child().child("a"));
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 2.5f);
    EXPECT_EQ(a.z, 0.0f);
    const zuk_math::vec3 b = read_vec3(doc.first_child().child("b"));
    EXPECT_EQ(b.x, -100.0f);
    EXPECT_EQ(b.y, 3.0f);
    EXPECT_EQ(b.z, 0.0f);
    EXPECT_EQ(read_vec3(doc.first_child().child("c")).x, 1.0f); // "C" form: stops at the comma
    EXPECT_EQ(read_vec3(doc.first_child().child("missing")).y, 0.0f);

    std::setlocale(LC_NUMERIC, saved.c_str());
}
