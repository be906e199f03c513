/*
 * Tests the XML helpers on in-memory text: loading from a resource, reading vectors from
 * attributes, weighing a text before it is parsed, and refusing one that is too big for its load.
 * Resources carry a release counter, so the loading tests can check ownership as well as results.
 * The weight is held between two bounds, the nodes known to be in the text and the memory a real
 * parse takes. The refusal test then runs a large and a small text under a load budget, and
 * failures must also leave the right log line and an emptied document.
 */
#include "containers/xml.h"

#include "engine/memory/load_budget.h"
#include "tests/containers/memory_resource.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <iterator>
#include <string>

using containers_test::memory_resource;

namespace {

// A resource whose reads always fail.
class unreadable_resource : public memory_resource {
public:
    // The text itself is well formed, so a load of this resource can fail only because of the
    // read.
    unreadable_resource(int *releases) : memory_resource("<root/>", releases) {}
    bool read_all(void *) override { return false; }
};

std::string repeat(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(xml, load_xml_parses_and_releases_the_resource)
{
    int releases = 0;
    pugi::xml_document doc;
    // The test hands over a raw pointer and never deletes it; the counter reaching 1 shows that
    // load_xml gave it back exactly once.
    ASSERT_TRUE(load_xml(new memory_resource("<?xml version=\"1.0\"?><aircrafts><a id=\"f14\"/></aircrafts>",
                                             &releases),
                         doc));
    EXPECT_EQ(releases, 1);
    // With pugixml's default options the XML declaration makes no node, so the root element is the
    // first child.
    EXPECT_STREQ(doc.first_child().name(), "aircrafts");
    EXPECT_STREQ(doc.first_child().child("a").attribute("id").value(), "f14");

    // UTF-16 with a byte-order mark is detected from its first bytes.
    const std::string utf16("\xff\xfe<\0r\0/\0>\0", 10);
    // The document still holds the first tree here, so finding "r" as first child also shows that
    // a load replaces the old content.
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
        // A fresh capture for each case keeps a message logged by an earlier one from satisfying
        // the check.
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
    // The name is copied because the next setlocale call may overwrite the string that the pointer
    // refers to.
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

    // Only EXPECT checks stand between the switch and this line, so a failed one does not return
    // early and leave the locale changed for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// What the pass weighs of a document is never more than pugixml takes to build it, whatever
// markup the text holds, and it finds the nodes of dense elements and attributes.
TEST(xml, the_weighed_document_is_never_more_than_its_parse_takes)
{
    // The lower bounds count 64 bytes a node and 40 an attribute. "attributes" has 5000 <a>
    // elements plus <r>, with two attributes on each <a>: 5001 * 64 + 10000 * 40. Blank text and
    // comments add nothing to the bound, and a bound of 0 leaves just the upper check.
    const struct {
        const char *what;
        std::string text;
        uint64_t at_least; // nodes and attributes the pass must find
    } cases[] = {
        {"empty elements", "<r>" + repeat("<a/>", 20000) + "</r>", 20001 * 64},
        {"attributes", "<r>" + repeat("<a b='1' c = \"2\"/>", 5000) + "</r>", 5001 * 64 + 10000 * 40},
        {"text and sections", "<r>" + repeat("<a>x</a><![CDATA[y]]>", 5000) + "</r>", 15001 * 64},
        {"blank text", "<r>" + repeat("<a> \n\t\r</a>", 5000) + "</r>", 5001 * 64},
        {"comments and instructions",
         "<?xml version=\"1.0\"?><r>" + repeat("<!-- <a/><b c='d'/> --><?pi <a/> ?>", 5000) + "</r>", 64},
        {"document type",
         "<!DOCTYPE r [ <!ENTITY e \"<a/><a/>\"> <!ELEMENT a ANY> ]><r>" + repeat("<a/>", 100) + "</r>", 101 * 64},
        {"a zero byte", "<r>" + repeat("<a/>", 100) + std::string(1, '\0') + repeat("<a/>", 1000) + "</r>", 101 * 64},
        {"text outside the root", repeat("x", 1000) + "<r/>" + repeat("y<b/>", 1000), 64},
        {"cut short", "<r>" + repeat("<a/>", 1000) + "<a b=", 1001 * 64},
        {"a stray quote in the document type", "<!DOCTYPE r [ <!-- ' --> ]><r>" + repeat("<a/>", 100) + "</r>", 0},
        {"UTF-16", std::string("\xff\xfe<\0r\0/\0>\0", 10), 0},
        {"empty", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t peak = 0;
        {
            // The meter is set up before the document and read while the document is alive, so the
            // peak covers the whole parse. The parse result is ignored because some cases are
            // malformed on purpose.
            test_support::alloc_meter meter;
            pugi::xml_document doc;
            (void)doc.load_buffer(c.text.data(), c.text.size());
            peak = meter.peak();
        }
        const uint64_t weighed = xml_nodes_least_bytes(c.text);
        // load_buffer parses its own copy of the text, so a quarter of the text size must fit
        // beside the weight. For "empty elements" the text is 80007 bytes, which adds 20001.
        EXPECT_LE(weighed + c.text.size() / 4, peak);
        // Without this bound a pass that returned 0 for everything would succeed.
        EXPECT_GE(weighed, c.at_least);
    }
}

// A document that cannot fit its load's room is refused before a node is built, with the
// load's limit line, copied or parsed in place; the same shape that fits is parsed as before.
TEST(xml, a_document_past_the_room_of_its_load_is_refused_before_it_is_built)
{
    const std::string big = "<r>" + repeat("<a/>", 300000) + "</r>";  // 19.2 MB of nodes
    const std::string small = "<r>" + repeat("<a/>", 100000) + "</r>"; // 6.4 MB
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "copied");
        test_support::capture_log log;
        pugi::xml_document doc;
        doc.append_child("old");
        // The statuses and flags start as the opposite of what is expected, so a value that was
        // not set fails its check.
        pugi::xml_parse_status refused = pugi::status_ok, parsed = pugi::status_internal_error;
        bool spent = false, kept = true;
        uint64_t peak = 0;
        // Parsing in place may write into its buffer, so each round takes fresh copies. They are
        // made before the meter starts, and they outlive the blocks because the parsed tree is
        // still read at the end.
        std::string text = big, fitting = small;
        {
            test_support::alloc_meter meter;
            zuk_memory::load_budget load("big.xml", 0);
            refused = in_place ? parse_xml_in_place(doc, text.data(), text.size()).status
                               : parse_xml(doc, text.data(), text.size()).status;
            // Results are taken into locals while the load and meter exist; the checks run later,
            // so their own allocations stay out of the peak.
            spent = load.is_spent();
            kept = static_cast<bool>(doc.child("old"));
            peak = meter.peak();
        }
        {
            // The first load has ended, so this one starts with its own budget, and the document
            // that was just refused is used again.
            zuk_memory::load_budget load("small.xml", 0);
            parsed = in_place ? parse_xml_in_place(doc, fitting.data(), fitting.size()).status
                              : parse_xml(doc, fitting.data(), fitting.size()).status;
        }
        EXPECT_EQ(refused, pugi::status_out_of_memory);
        EXPECT_TRUE(spent);
        EXPECT_FALSE(kept) << "cleared, never stale";
        // The bound is 65536 bytes and the text alone has 1200007, so the copied round also shows
        // that the text was not duplicated before the refusal.
        EXPECT_LT(peak, uint64_t(64) << 10) << "nothing of the document was built";
        EXPECT_TRUE(log.contains("big.xml: the load reached its limit of")) << log.text();
        EXPECT_EQ(parsed, pugi::status_ok);
        EXPECT_FALSE(log.contains("small.xml")) << log.text();
        EXPECT_EQ(std::distance(doc.child("r").begin(), doc.child("r").end()), 100000);
    }
}

// A reader's records for the elements inside the top-level one are weighed with the document:
// only those elements, wherever the text puts them.
TEST(xml, records_of_the_root_children_are_weighed_with_the_document)
{
    const struct {
        const char *text;
        uint64_t children;
    } cases[] = {
        {"<r/>", 0},
        {"<r><a/><b x='1'>text<c/><d/></b>  <e></e></r>", 3},
        {"<r><a/></r><s><b/><c/></s>", 3}, // every top-level element's
        {"<!-- <a/> --><r><![CDATA[<a/>]]><a/></r>", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Subtracting the plain weight cancels the nodes and leaves the records: in the second
        // case a, b and e count, c and d lie deeper, so the difference is 3000.
        EXPECT_EQ(xml_nodes_least_bytes(c.text, 1000) - xml_nodes_least_bytes(c.text), c.children * 1000);
    }
}
