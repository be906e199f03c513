/*
 * Builds DPL archives with dpl_writer and reads them back at two levels: dpl_file, which decodes
 * entries by number, and dpl_resources_provider, which finds them by name through an XML index and
 * can reach single chunks of an FHM container inside an entry. Chunked entries need the key table
 * in dpl_keys, which is state shared by the whole process, so a test sets it before decoding and
 * clears it afterwards. Archives and indexes are served from a memory_provider made current by
 * scoped_provider. Much of the rest damages sizes, chunks or whole images and requires a clean
 * refusal, a log line and no large buffer for a false claim.
 */
#include "containers/dpl_file.h"
#include "containers/dpl_keys.h"
#include "containers/dpl_resources_provider.h"

#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "tests/containers/memory_resource.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/dpl_writer.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

using containers_test::memory_provider;
using containers_test::scoped_provider;

namespace {

// The last term is 0 for the first 512 bytes and then grows, so later blocks do not simply repeat
// the first. With seed 0, byte 0 is 0 while byte 512 is 3584 + 16 * 1 cut to eight bits, which is
// 16. Chunks of 512 bytes put together in the wrong order therefore show.
std::string pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + seed * 31 + (i >> 5) * (i >> 9)) & 0xff);
    return s;
}

// Installs a generated key table for the test and removes it afterwards.
class with_keys {
public:
    // The table is kept as a member, so the bytes handed to dpl_keys stay in place until the
    // destructor has cleared it, and a writer can scramble with the same table.
    explicit with_keys(uint64_t seed = 1) : table(fixtures::make_dpl_key_table(seed))
    {
        dpl_keys::set(reinterpret_cast<const uint8_t *>(table.data()));
    }
    ~with_keys() { dpl_keys::set(nullptr); }
    std::string table;
};

// Decodes entry `i`; "<failed>" when the read fails. The buffer has a guard zone after
// the entry's output size that must stay untouched.
std::string decode(dpl_file &f, int i)
{
    const size_t size = static_cast<size_t>(f.get_entries().at(static_cast<size_t>(i)).output_size);
    std::string buffer(size + 64, '\x5a');
    bool ok = f.read_file(i, buffer.data(), size);
    // Tested before the result is looked at, so a failed decode that wrote too far is caught as
    // well.
    EXPECT_EQ(buffer.substr(size), std::string(64, '\x5a')) << "wrote past the output of entry " << i;
    return ok ? buffer.substr(0, size) : "<failed>";
}

// One archive layout to decode. With entry_other_order set, the entry is written in the opposite
// byte order to the archive around it.
struct decode_case {
    bool big_endian;
    size_t chunks;
    fixtures::dpl_packing packing;
    bool entry_other_order;
};

class dpl_decoding : public testing::TestWithParam<decode_case> {};

TEST_P(dpl_decoding, entries_decode_to_their_header_and_unpacked_chunks)
{
    const decode_case c = GetParam();
    with_keys keys(3);
    fixtures::dpl_writer w(c.big_endian, keys.table);
    fixtures::dpl_entry e;
    e.key = 0xC3;
    e.packing = c.packing;
    // A chunk size of 0 keeps the body in one chunk. Otherwise the body below is 512 * chunks
    // bytes long, so 64 chunks make 32768 bytes.
    e.chunk_size = c.chunks == 1 ? 0 : 512;
    e.sub_records = 2;
    if (c.entry_other_order)
        e.big_endian = !c.big_endian;
    const int small = w.add("tiny", e);
    const int many = w.add(pattern(c.chunks == 1 ? 3000 : 512 * c.chunks, 4), e);
    // The third entry differs in having a key of 0, so that value has to decode like others and
    // not be taken for a missing key.
    e.key = 0;
    const int zero_key = w.add(pattern(700, 5), e);

    memory_provider files;
    files.add("target/DATA.PAC", w.bytes());
    scoped_provider current(files);
    dpl_file f;
    ASSERT_TRUE(f.open("target/DATA.PAC"));
    EXPECT_EQ(f.is_big_endian(), c.big_endian);
    ASSERT_EQ(f.get_entries().size(), 3u);
    for (int i : {small, many, zero_key}) {
        EXPECT_EQ(f.get_entries()[static_cast<size_t>(i)].output_size, w.decoded(i).size());
        EXPECT_EQ(decode(f, i), w.decoded(i)) << "entry " << i;
    }
    // Holds only if the decoded entry has at least 48 bytes, the length of the header that stands
    // before the body.
    EXPECT_EQ(w.decoded(many).substr(0, 48).size(), 48u);
    // The same bytes when the calling thread decodes every chunk itself.
    std::string serial(w.decoded(many).size(), '\0');
    EXPECT_TRUE(f.read_file(many, serial.data(), serial.size(), false));
    EXPECT_EQ(serial, w.decoded(many));
}

// The names are picked by the numeric value of the packing, so this array must keep the order of
// the enum: deflate, store, alternate. The case {true, 64, alternate, false} becomes
// "big_endian_64_chunks_mixed". Google Test needs the names to be unique and free of spaces, hence
// the underscores.
std::string decode_case_name(const testing::TestParamInfo<decode_case> &info)
{
    const decode_case &c = info.param;
    const char *packing[] = {"deflated", "stored", "mixed"};
    return std::string(c.big_endian ? "big_endian_" : "little_endian_") + std::to_string(c.chunks) + "_chunks_" +
           packing[static_cast<int>(c.packing)] + (c.entry_other_order ? "_entry_in_other_order" : "");
}

// A selection of ten cases, not the full product. The mixed packing appears only with 64 chunks,
// since a single chunk cannot alternate.
INSTANTIATE_TEST_SUITE_P(
    orders_and_chunk_counts, dpl_decoding,
    testing::Values(decode_case{false, 1, fixtures::dpl_packing::deflate, false},
                    decode_case{false, 64, fixtures::dpl_packing::deflate, false},
                    decode_case{true, 1, fixtures::dpl_packing::deflate, false},
                    decode_case{true, 64, fixtures::dpl_packing::deflate, false},
                    decode_case{false, 1, fixtures::dpl_packing::store, false},
                    decode_case{true, 64, fixtures::dpl_packing::store, false},
                    decode_case{false, 64, fixtures::dpl_packing::alternate, false},
                    decode_case{true, 64, fixtures::dpl_packing::alternate, false},
                    decode_case{false, 64, fixtures::dpl_packing::alternate, true},
                    decode_case{true, 1, fixtures::dpl_packing::deflate, true}),
    decode_case_name);

TEST(dpl, raw_archives_give_the_stored_bytes_in_both_orders)
{
    with_keys keys;
    for (bool big : {false, true}) {
        // The third argument makes the archive raw: it has no chunks, and the output size equals
        // the stored size.
        fixtures::dpl_writer w(big, keys.table, true);
        const int a = w.add(pattern(333, 1));
        const int b = w.add(pattern(17, 2));
        memory_provider files;
        files.add("raw.pac", w.bytes());
        scoped_provider current(files);
        dpl_file f;
        ASSERT_TRUE(f.open("raw.pac"));
        EXPECT_FALSE(f.is_chunked());
        for (int i : {a, b}) {
            const auto &e = f.get_entries()[static_cast<size_t>(i)];
            EXPECT_EQ(e.output_size, e.stored_size);
            EXPECT_EQ(decode(f, i), w.decoded(i));
        }
    }
}

TEST(dpl, chunks_that_disagree_with_their_sizes_fail_without_writing_past_the_output)
{
    with_keys keys;
    const std::string data = pattern(900, 8);
    // In a chunk, the flag chooses deflated or stored, the next number is added to the unpacked
    // size its header claims, and the last to the packed size. This lets one field at a time
    // disagree with the real data.
    struct broken {
        const char *what;
        std::vector<fixtures::dpl_chunk> chunks;
        int32_t entry_adjust;
        bool decodes;
        std::string body; // expected body after the header when it decodes
    };
    // With 900 bytes of data, -5 makes a slot of 895, which is filled, and the last five stored
    // bytes are dropped. With +5 the slot is 905 and five bytes are missing, so the entry fails.
    // Two chunks make 1800, less 900: the second has no room left. An entry adjusted by +7 claims
    // 907 while its chunk gives 900.
    const broken cases[] = {
        // The entry's size is the sum of the chunk headers' sizes plus entry_adjust.
        {"inflates one byte short of its size", {{data, true, +1, 0}}, 0, false, ""},
        {"inflates one byte past its size", {{data, true, -1, 0}}, 0, false, ""},
        {"packed size past the stored data", {{data, true, 0, +4000}}, 0, false, ""},
        {"chunks larger than the entry", {{data, true, 0, 0}, {data, true, 0, 0}}, -900, false, ""},
        {"stored chunk longer than its slot", {{data, false, -5, 0}}, 0, true, data.substr(0, 895)},
        // Bytes that no chunk produces are never made up.
        {"stored chunk shorter than its slot", {{data, false, +5, 0}}, 0, false, ""},
        {"chunks shorter than the entry", {{data, true, 0, 0}}, +7, false, ""},
    };
    for (bool big : {false, true}) {
        for (const broken &c : cases) {
            fixtures::dpl_writer w(big, keys.table);
            fixtures::dpl_entry e;
            e.key = 77;
            e.unpacked_adjust = c.entry_adjust;
            const int i = w.add_chunks(c.chunks, e);
            memory_provider files;
            files.add("a.pac", w.bytes());
            scoped_provider current(files);
            dpl_file f;
            ASSERT_TRUE(f.open("a.pac"));
            test_support::capture_log log;
            std::string out = decode(f, i);
            if (c.decodes) {
                // The first 48 bytes are the entry's header, so only what follows is compared with
                // the expected body.
                EXPECT_TRUE(out.size() >= 48 && out.substr(48) == c.body) << c.what << ": " << log.text();
            } else {
                EXPECT_EQ(out, "<failed>") << c.what;
                EXPECT_TRUE(log.contains("unable to decode entry")) << c.what << ": " << log.text();
            }
        }
    }
}

TEST(dpl, without_a_key_table_chunked_entries_do_not_decode_and_the_archive_has_no_names)
{
    const std::string table = fixtures::make_dpl_key_table(5);
    fixtures::dpl_writer w(false, table);
    w.add(pattern(100, 1));
    memory_provider files;
    files.add("target/DATA.PAC", w.bytes());
    files.add("DATA.PAC.xml", fixtures::dpl_index_writer().entry("x", 0).xml());
    scoped_provider current(files);

    // Clears the table whatever an earlier test did. The archive itself still opens, because its
    // directory can be read without keys; it is the decoding that fails.
    dpl_keys::set(nullptr);
    dpl_file f;
    ASSERT_TRUE(f.open("target/DATA.PAC"));
    test_support::capture_log log;
    EXPECT_EQ(decode(f, 0), "<failed>");
    dpl_resources_provider dpl;
    // The provider refuses to open here, since its index names an entry it could not decode, and
    // it stays empty: no name is found and the count is 0.
    EXPECT_FALSE(dpl.open());
    EXPECT_FALSE(dpl.has("x"));
    EXPECT_EQ(dpl.get_resources_count(), 0);

    // The same provider object can be opened again after a failure, now that the table is there.
    dpl_keys::set(reinterpret_cast<const uint8_t *>(table.data()));
    EXPECT_TRUE(dpl.open());
    EXPECT_TRUE(dpl.has("x"));
    dpl_keys::set(nullptr);
}

namespace {

// In a fresh process, where the key table has not been looked for yet (and is not beside the
// test program): it is looked for, with one line, only once an archive needs it.
void key_table_looked_for_only_when_needed()
{
    fixtures::dpl_writer w(false, fixtures::make_dpl_key_table(5));
    w.add(pattern(100, 1));
    memory_provider files;
    files.add("target/DATA.PAC", w.bytes());
    scoped_provider current(files);
    test_support::capture_log log;
    // Counts how often the key table is mentioned in the log so far. Each search starts one past
    // the last hit, so that hit is not counted twice.
    const auto lines = [&log] {
        const std::string text = log.text();
        size_t count = 0;
        for (size_t at = text.find("dpl key table"); at != std::string::npos; at = text.find("dpl key table", at + 1))
            ++count;
        return count;
    };
    dpl_resources_provider dpl;
    // The steps are chained with &&, so the first one that goes wrong stops the later opens, and
    // the log printed at the end shows the state at that point.
    bool ok = !dpl.open() && lines() == 0; // no index: nothing could use the table
    files.add("DATA.PAC.xml", fixtures::dpl_index_writer().xml());
    ok = ok && dpl.open() && lines() == 0; // an index without entries
    // Adding the same name again puts this index in place of the empty one. Now an entry needs the
    // table, so the open fails and the one line appears.
    files.add("DATA.PAC.xml", fixtures::dpl_index_writer().entry("x", 0).xml());
    ok = ok && !dpl.open() && lines() == 1 && !dpl.has("x");
    ok = ok && !dpl.open() && lines() == 1; // said once
    if (!ok)
        std::fprintf(stderr, "%s", log.text().c_str());
    // The exit code carries the result to the parent process, which sees nothing else of the
    // checks made here. EXPECT_EXIT needs the statement to end the process; returning would count
    // as a failure.
    std::exit(ok ? 0 : 1);
}

} // namespace

TEST(dpl, the_key_table_is_looked_for_once_and_only_when_an_archive_needs_it)
{
    // This style runs the test program again for the child instead of only forking, so a table set
    // or searched for by earlier tests is not carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(key_table_looked_for_only_when_needed(), testing::ExitedWithCode(0), "");
}

TEST(dpl, a_raw_archive_opens_without_a_key_table)
{
    // Raw entries are not scrambled, so the table is never needed.
    fixtures::dpl_writer w(false, fixtures::make_dpl_key_table(5), true);
    w.add(pattern(100, 1));
    memory_provider files;
    files.add("target/DATA.PAC", w.bytes());
    files.add("DATA.PAC.xml", fixtures::dpl_index_writer().entry("x", 0).xml());
    scoped_provider current(files);

    // Makes sure that no table left by another test helps the archive to open.
    dpl_keys::set(nullptr);
    dpl_resources_provider dpl;
    ASSERT_TRUE(dpl.open());
    EXPECT_TRUE(dpl.has("x"));
    const zuk_memory::tmp_buffer_ref bytes = zuk_resources::read_resource_data(dpl.access("x"));
    EXPECT_EQ(std::string(static_cast<const char *>(bytes.get_data()), bytes.get_size()), w.decoded(0));
}

// A load that reads an entry, or a chunk of one, is handed the entry's stored bytes, never
// what they inflate to: a raw entry's are its decoded bytes, a deflated one's far fewer.
TEST(dpl, a_load_is_handed_the_stored_bytes_of_an_entry)
{
    with_keys keys;
    fixtures::dpl_writer chunked(false, keys.table);
    // One repeated letter deflates to very little, which puts a wide gap between the stored and
    // the decoded size.
    chunked.add(std::string(200000, 'a'));
    fixtures::fhm_writer fhm(false);
    fhm.root().chunk(std::string(100000, 'b'));
    chunked.add_decoded(fhm.bytes());
    fixtures::dpl_writer raw(false, keys.table, true);
    raw.add_stored(pattern(3000, 1));

    for (const bool is_raw : {false, true}) {
        SCOPED_TRACE(is_raw ? "raw" : "chunked");
        memory_provider files;
        files.add("target/DATA.PAC", (is_raw ? raw : chunked).bytes());
        files.add("DATA.PAC.xml", fixtures::dpl_index_writer()
                                      .entry("flat", 0)
                                      .entry("container", 1)
                                      .entry("member", 1, 0)
                                      .xml());
        scoped_provider current(files);
        dpl_resources_provider dpl;
        ASSERT_TRUE(dpl.open());
        // Returns the decoded size and the stored size of a named resource, or two zeros when it
        // cannot be opened, and releases it before returning.
        const auto packed_of = [&](const char *name) {
            zuk_resources::resource_data *r = dpl.access(name);
            if (!r)
                return std::pair<uint64_t, uint64_t>(0, 0);
            const std::pair<uint64_t, uint64_t> sizes(r->get_size(), r->get_packed_size());
            r->release();
            return sizes;
        };
        const auto [flat_size, flat_packed] = packed_of("flat");
        // The raw archive holds one entry only, so the container and member names of the shared
        // index lead nowhere in it, and the loop moves on before they are used.
        if (is_raw) {
            EXPECT_EQ(flat_size, 3000u);
            EXPECT_EQ(flat_packed, 3000u);
            continue;
        }
        // The 200000 bytes of the body plus the 48-byte header. The stored size must then be below
        // 200048 / 50, which is 4000.
        EXPECT_EQ(flat_size, 200048u);
        EXPECT_GT(flat_packed, 0u);
        EXPECT_LT(flat_packed, flat_size / 50);
        const auto [container_size, container_packed] = packed_of("container");
        const auto [member_size, member_packed] = packed_of("member");
        EXPECT_EQ(member_size, 100000u);
        EXPECT_LT(container_packed, member_size / 50);
        EXPECT_EQ(member_packed, container_packed) << "a chunk is read from its whole entry";

        // As a load reads it: its limit grows by the stored bytes alone.
        zuk_memory::load_budget load("reader", 0);
        // Only the growth is compared, so the limit the load starts with does not matter. Had the
        // decoded size been counted, the limit would have grown by more than 50 times as much.
        const uint64_t before = load.get_limit();
        EXPECT_FALSE(zuk_resources::read_resource_data(zuk_resources::access_in_load(dpl, "flat")).empty());
        EXPECT_EQ(load.get_limit() - before, zuk_memory::load_budget::default_factor * flat_packed);
    }
}

TEST(dpl, the_key_table_file_must_hold_exactly_2048_bytes)
{
    test_support::temp_dir dir;
    const std::string table = fixtures::make_dpl_key_table(9);
    const struct {
        std::string bytes;
        // The good file comes first on purpose: the short, long and empty files after it must not
        // only fail but also remove the table already in place, since get returns null after each.
        bool ok;
    } cases[] = {{table, true}, {table.substr(0, 2047), false}, {table + "x", false}, {"", false}};
    for (const auto &c : cases) {
        const std::string path = dir.write("keys.bin", c.bytes);
        test_support::capture_log log;
        EXPECT_EQ(dpl_keys::load(path), c.ok) << c.bytes.size();
        if (c.ok) {
            ASSERT_NE(dpl_keys::get(), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(dpl_keys::get()), 2048), table);
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_EQ(dpl_keys::get(), nullptr);
            EXPECT_TRUE(log.contains(path)) << log.text();
            EXPECT_TRUE(log.contains("dpl_keys")) << log.text();
        }
    }
    test_support::capture_log log;
    EXPECT_FALSE(dpl_keys::load(dir.file("absent.bin")));
    const std::string text = log.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one clear line";
    dpl_keys::set(nullptr);
}

TEST(dpl, the_index_maps_names_to_whole_entries_and_to_fhm_chunks)
{
    with_keys keys;
    fixtures::dpl_writer w(true, keys.table);
    // The container is little-endian inside a big-endian archive, so its byte order has to be
    // found from the container itself.
    fixtures::fhm_writer fhm(false);
    // Chunks are numbered in walk order and the folder takes no number, so the chunk inside the
    // folder is number 2.
    fhm.root().chunk("chunk zero").chunk("chunk one").folder().chunk("chunk two, the member");
    // Makes 17 entries, so 16, used in the index below, is the last valid number.
    for (int i = 0; i < 17; ++i) {
        if (i == 3)
            w.add_decoded(fhm.bytes());
        else
            w.add(pattern(200 + i, i));
    }
    memory_provider files;
    files.add("target/DATA.PAC", w.bytes());
    // A path applies to the entries after it until the next path replaces it: the names become a/x
    // and b/y, not a/b/y. A sub of -1 stands for the whole entry, and the unknown note element
    // adds nothing. Entry 99 is accepted into the index although the archive has 17, and only
    // fails when it is accessed.
    files.add("DATA.PAC.xml", fixtures::dpl_index_writer()
                                  .path("a/")
                                  .entry("x", 16, -1, true)
                                  .other("<note name=\"ignored\"/>")
                                  .path("b/")
                                  .entry("y", 3, 2)
                                  .entry("x", 5)
                                  .entry("missing", 99)
                                  .xml());
    scoped_provider current(files);
    dpl_resources_provider dpl;
    ASSERT_TRUE(dpl.open());

    const auto &index = dpl.get_index();
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index[0].name, "a/x");
    EXPECT_EQ(index[0].idx, 16);
    EXPECT_EQ(index[0].sub, -1);
    EXPECT_EQ(index[1].name, "b/y");
    EXPECT_EQ(index[1].idx, 3);
    EXPECT_EQ(index[1].sub, 2);
    EXPECT_EQ(dpl.get_resources_count(), 4);
    EXPECT_STREQ(dpl.get_resource_name(1), "b/y");
    EXPECT_EQ(dpl.get_resource_name(4), nullptr);

    auto read = [&](const char *name) -> std::string {
        zuk_resources::resource_data *r = dpl.access(name);
        if (!r)
            return "<null>";
        std::string out(r->get_size(), '\0');
        EXPECT_TRUE(r->read_all(out.data()));
        std::string part(3, '\0');
        if (out.size() >= 4) {
            EXPECT_TRUE(r->read_chunk(part.data(), 3, 1));
            EXPECT_EQ(part, out.substr(1, 3));
            // Three bytes from size - 2 would end one byte past the resource, so the read must be
            // refused and not shortened.
            EXPECT_FALSE(r->read_chunk(part.data(), 3, out.size() - 2));
        }
        r->release();
        return out;
    };
    EXPECT_EQ(read("a/x"), w.decoded(16));
    EXPECT_EQ(read("b/y"), fhm.walk_order()[2]);
    EXPECT_EQ(read("b/x"), w.decoded(5));
    // Names are compared with their case, so A/X is not a/x.
    EXPECT_EQ(read("A/X"), "<null>");
    EXPECT_FALSE(dpl.has("A/X"));
    EXPECT_TRUE(dpl.has("a/x"));
    EXPECT_EQ(dpl.access(nullptr), nullptr);
    EXPECT_FALSE(dpl.has(nullptr));

    test_support::capture_log log;
    EXPECT_EQ(read("b/missing"), "<null>");
    EXPECT_TRUE(log.contains("dpl entry 99 does not exist")) << log.text();
}

TEST(dpl, an_entry_that_fails_to_decode_is_not_handed_out)
{
    with_keys keys;
    fixtures::dpl_writer w(false, keys.table);
    const std::string data = pattern(600, 2);
    w.add_chunks({{data, true, +1, 0}});
    w.add(pattern(100, 3)); // not an FHM container
    fixtures::dpl_entry huge;
    huge.unpacked_adjust = 0x7ff00000; // far more than 100 stored bytes can inflate to
    w.add(pattern(100, 4), huge);
    // A little-endian container whose one chunk claims more bytes than the entry holds.
    fixtures::fhm_writer fhm(false);
    fhm.root().chunk("a chunk of its own");
    std::string container = fhm.bytes();
    // Confirms that offset 72 really holds the size of the chunk, whose text is 18 bytes long,
    // before it is overwritten. If the writer's layout changed, the test would stop here instead
    // of damaging some other field.
    ASSERT_EQ(container.substr(72, 4), fixtures::u32_bytes(18, false)); // the chunk's size
    container.replace(72, 4, fixtures::u32_bytes(0x40000000, false));
    w.add_decoded(container);
    memory_provider files;
    files.add("target/DATA.PAC", w.bytes());
    // Opening succeeds with these names although none of them can be read: the index is not tried
    // against the entries until a name is accessed. The container has one chunk, so "absent" asks
    // for a number just past the last.
    files.add("DATA.PAC.xml", fixtures::dpl_index_writer()
                                  .entry("bad", 0)
                                  .entry("plain", 1, 0)
                                  .entry("huge", 2)
                                  .entry("past", 3, 0)
                                  .entry("absent", 3, 1)
                                  .xml());
    scoped_provider current(files);
    dpl_resources_provider dpl;
    ASSERT_TRUE(dpl.open());
    test_support::capture_log log;
    // Each failure gives null and not an empty resource, so a caller can tell it from real data
    // without reading it.
    EXPECT_EQ(dpl.access("bad"), nullptr);
    EXPECT_TRUE(log.contains("unable to decode entry 0")) << log.text();
    EXPECT_EQ(dpl.access("plain"), nullptr);
    EXPECT_TRUE(log.contains("not a readable fhm container")) << log.text();
    EXPECT_EQ(dpl.access("huge"), nullptr);
    EXPECT_TRUE(log.contains("claims more data than it stores")) << log.text();
    // A chunk that is not in the container fails; it never comes out empty.
    {
        // Borrowed buffers count toward the meter; the pool gives large blocks back, so its
        // total would not show one.
        test_support::alloc_meter meter;
        EXPECT_EQ(dpl.access("past"), nullptr);
        EXPECT_LT(meter.peak(), size_t(1) << 20) << "nothing borrowed for it";
    }
    EXPECT_TRUE(log.contains("unable to read chunk 0 of dpl entry 3")) << log.text();
    EXPECT_EQ(dpl.access("absent"), nullptr);
    EXPECT_TRUE(log.contains("unable to read chunk 1 of dpl entry 3")) << log.text();
}

TEST(dpl, output_is_borrowed_only_for_bytes_the_chunks_produce)
{
    with_keys keys;
    fixtures::dpl_writer w(false, keys.table);
    fixtures::dpl_entry stored;
    stored.packing = fixtures::dpl_packing::store;
    stored.chunk_size = 0;
    // 100 KB stored could inflate to 100 MB, so the claim passes the ratio; the one
    // stored chunk produces 100 KB of it.
    fixtures::dpl_entry short_of_claim = stored;
    // Adds 104857600 to the 102400 bytes of the chunk, so the entry claims 104960000. At up to
    // 1032 bytes out for one stored, 102400 could give 105676800, so the ratio alone does not stop
    // it and the chunk sizes have to be added up.
    short_of_claim.unpacked_adjust = 100 << 20;
    w.add(pattern(100 << 10, 1), short_of_claim);
    // A claim past 1 GiB from a stored size that could inflate to it.
    fixtures::dpl_entry past_ceiling = stored;
    // Brings the chunk data to exactly 1 GiB, and the 48-byte header takes the output past it. The
    // 1126400 stored bytes could inflate to more than that, so it is the ceiling and not the ratio
    // that refuses the entry.
    past_ceiling.unpacked_adjust = (1 << 30) - (1100 << 10);
    w.add(pattern(1100 << 10, 2), past_ceiling);
    w.add(pattern(5000, 3), stored);
    memory_provider files;
    files.add("target/DATA.PAC", w.bytes());
    files.add("DATA.PAC.xml", fixtures::dpl_index_writer().entry("short", 0).entry("big", 1).entry("fine", 2).xml());
    scoped_provider current(files);
    dpl_resources_provider dpl;
    ASSERT_TRUE(dpl.open());

    test_support::capture_log log;
    {
        test_support::alloc_meter meter;
        EXPECT_EQ(dpl.access("short"), nullptr);
        // The limit of 1 MiB lies well above the 100 KB stored and far below the 100 MB claimed,
        // so a buffer sized from the claim would show.
        EXPECT_LT(meter.peak(), size_t(1) << 20) << "only the stored bytes are borrowed";
    }
    EXPECT_TRUE(log.contains("chunks produce 102400 bytes of the 104960000 the entry claims")) << log.text();

    dpl_file archive;
    ASSERT_TRUE(archive.open("target/DATA.PAC"));
    // An entry that is refused reports an output size of 0, so a caller that sizes a buffer from
    // this asks for nothing.
    EXPECT_EQ(archive.get_output_size(1), 0u);
    EXPECT_TRUE(log.contains("dpl entry 1 of target/DATA.PAC claims more than 1 GiB")) << log.text();
    EXPECT_EQ(dpl.access("big"), nullptr);

    const zuk_memory::tmp_buffer_ref fine = zuk_resources::read_resource_data(dpl.access("fine"));
    EXPECT_EQ(std::string(static_cast<const char *>(fine.get_data()), fine.get_size()), w.decoded(2));
}

TEST(dpl, a_stored_size_past_the_end_of_the_archive_sizes_no_buffer)
{
    with_keys keys;
    fixtures::dpl_writer w(false, keys.table);
    fixtures::dpl_entry claims;
    // This claim is 256 MiB. Against the 8 MiB stored size written below it passes the ratio, so
    // only the comparison with the end of the archive can refuse it.
    claims.unpacked_adjust = 0x10000000; // within 1032 times the stored size written below
    w.add(pattern(100, 5), claims);
    w.add(pattern(100, 6));
    std::string bytes = w.bytes();
    // Entry 0's stored size (table at 20, its block after the 48-byte header, size at +8):
    // 8 MiB in an archive of a few hundred bytes.
    const std::string stored = fixtures::u32_bytes(0x00800000, false);
    bytes.replace(20 + 48 + 8, 4, stored);
    memory_provider files;
    files.add("target/DATA.PAC", bytes);
    files.add("DATA.PAC.xml", fixtures::dpl_index_writer().entry("claims", 0).entry("fine", 1).xml());
    scoped_provider current(files);

    dpl_file archive;
    // Still opens, because only one entry is wrong: the other must decode as usual.
    ASSERT_TRUE(archive.open("target/DATA.PAC"));
    test_support::capture_log log;
    EXPECT_EQ(archive.get_output_size(0), 0u);
    EXPECT_TRUE(log.contains("stores data past the end of the archive")) << log.text();
    EXPECT_EQ(decode(archive, 1), w.decoded(1));

    dpl_resources_provider dpl;
    ASSERT_TRUE(dpl.open());
    EXPECT_EQ(dpl.access("claims"), nullptr);
    zuk_resources::resource_data *fine = dpl.access("fine");
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->get_size(), w.decoded(1).size());
    fine->release();
}

TEST(dpl, missing_or_broken_archive_and_index_leave_the_provider_empty)
{
    with_keys keys;
    fixtures::dpl_writer w(false, keys.table);
    w.add("body");
    const std::string index = fixtures::dpl_index_writer().entry("x", 0).xml();
    // Each row holds the files that exist for that case and a part of the log line expected. Five
    // different causes must leave the provider in the same empty state.
    const struct {
        const char *what;
        std::map<std::string, std::string> files;
        const char *message;
    } cases[] = {
        {"no archive", {{"DATA.PAC.xml", index}}, "unable to open dpl file\n"},
        {"no index", {{"target/DATA.PAC", w.bytes()}}, "DATA.PAC.xml"},
        {"index not xml", {{"target/DATA.PAC", w.bytes()}, {"DATA.PAC.xml", "<dpl><entry"}}, "DATA.PAC.xml"},
        {"wrong root", {{"target/DATA.PAC", w.bytes()}, {"DATA.PAC.xml", "<pac><entry name='x'/></pac>"}}, "no dpl element"},
        {"wrong magic", {{"target/DATA.PAC", "DPL\x02" + w.bytes().substr(4)}, {"DATA.PAC.xml", index}}, "wrong magic"},
    };
    for (const auto &c : cases) {
        // A new provider for each case, so that a file from the last row cannot stand in for one
        // that should be missing.
        memory_provider files;
        for (const auto &[name, bytes] : c.files)
            files.add(name, bytes);
        scoped_provider current(files);
        test_support::capture_log log;
        dpl_resources_provider dpl;
        EXPECT_FALSE(dpl.open()) << c.what;
        EXPECT_FALSE(dpl.has("x")) << c.what;
        EXPECT_EQ(dpl.get_resources_count(), 0) << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what << ": " << log.text();
    }
}

TEST(dpl, truncated_and_corrupted_archives_fail_cleanly)
{
    with_keys keys;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        fixtures::dpl_writer w(big, keys.table);
        fixtures::dpl_entry e;
        // Small chunks give even these short bodies several: 300 bytes make four chunks of 64 and
        // one of 44, and 90 bytes make two.
        e.chunk_size = 64;
        e.packing = fixtures::dpl_packing::alternate;
        e.sub_records = 1;
        w.add(pattern(300, 1), e);
        w.add(pattern(90, 2), e);
        const std::string image = w.bytes();
        test_support::capture_log quiet;

        // Where the directory ends and each entry's stored data lies, from the whole file.
        size_t directory_end = 0;
        // Half-open: end is the first byte after the stored data.
        struct range {
            size_t begin, end;
        } stored[2];
        {
            memory_provider files;
            files.add("a.pac", image);
            scoped_provider current(files);
            dpl_file f;
            ASSERT_TRUE(f.open("a.pac"));
            ASSERT_EQ(f.get_entries().size(), 2u);
            // Reads the table size from offset 16 of the 20-byte header, in the archive's own byte
            // order. The directory starts right after the header, hence 20 plus that size.
            zuk_memory::memory_reader header(image.data(), 20, big ? zuk_memory::byte_order::big : zuk_memory::byte_order::little);
            header.seek(16);
            directory_end = 20 + header.read_uint32();
            for (size_t i = 0; i < 2; ++i) {
                const auto &entry = f.get_entries()[i];
                stored[i] = {entry.offset, size_t(entry.offset) + entry.stored_size};
                // The tests below rely on this split: a byte belongs either to the directory or to
                // stored data, so its position tells which kind of failure is allowed.
                ASSERT_GE(stored[i].begin, directory_end);
            }
        }

        // Decodes every entry both ways; `intact[i]`: entry i must come out whole,
        // otherwise it may fail but never writes past its output.
        auto exercise = [&](const std::string &bytes, bool opens, const bool (&intact)[2]) {
            memory_provider files;
            files.add("a.pac", bytes);
            scoped_provider current(files);
            dpl_file f;
            // ASSERT leaves only this lambda, not the test, so the next damaged copy is still
            // tried after a failure.
            ASSERT_EQ(f.open("a.pac"), opens);
            if (!opens)
                return;
            ASSERT_EQ(f.get_entries().size(), 2u);
            for (int i = 0; i < 2; ++i) {
                zuk_memory::tmp_buffer_ref out;
                const bool ok = f.read_file(i, out);
                if (intact[i]) {
                    ASSERT_TRUE(ok) << "entry " << i;
                    EXPECT_EQ(std::string(static_cast<const char *>(out.get_data()), out.get_size()), w.decoded(i));
                } else if (ok) {
                    // A damaged entry may still decode, as when a changed byte lies in a stored
                    // chunk and is just copied. Its content is then open, but its size must be the
                    // announced one.
                    EXPECT_EQ(out.get_size(), f.get_output_size(i));
                } else {
                    // A failed read leaves no partly filled buffer behind.
                    EXPECT_TRUE(out.empty());
                }
                const uint64_t size = f.get_entries()[size_t(i)].output_size;
                // Bounds the buffer that decode allocates for the second way of reading, into
                // memory owned by the caller.
                if (size <= (1u << 20)) {
                    const std::string direct = decode(f, i); // checks its guard zone
                    if (intact[i]) {
                        EXPECT_EQ(direct, w.decoded(i));
                    }
                }
            }
        };
        // Goes through each length from empty to the whole image. The archive must open exactly
        // when the directory is complete, and an entry must decode once the cut lies at or after
        // its end, even if the other entry is lost.
        for (size_t n = 0; n <= image.size(); ++n) {
            SCOPED_TRACE(n);
            const bool intact[2] = {n >= stored[0].end, n >= stored[1].end};
            exercise(image.substr(0, n), n >= directory_end, intact);
        }
        std::mt19937 rng(big ? 11 : 12);
        for (int round = 0; round < 400; ++round) {
            std::string bytes = image;
            bool header_hit = false;
            bool intact[2] = {true, true};
            for (int k = 0; k < 3; ++k) {
                // Leaves the four bytes of the magic alone so that the damage reaches the code
                // behind that test.
                const size_t at = 4 + rng() % (bytes.size() - 4);
                bytes[at] = static_cast<char>(rng());
                // The new byte may happen to equal the old one, so it counts as damage only if it
                // differs. Both flags keep their state: if a second write restores a byte, the
                // entry is still treated as damaged, which merely asks less of it.
                header_hit = header_hit || (at < directory_end && bytes[at] != image[at]);
                for (int i = 0; i < 2; ++i)
                    intact[i] = intact[i] && (bytes[at] == image[at] || at < stored[i].begin || at >= stored[i].end);
            }
            if (header_hit) {
                // The directory itself is damaged: anything may fail, nothing may break.
                memory_provider files;
                files.add("a.pac", bytes);
                scoped_provider current(files);
                dpl_file f;
                if (!f.open("a.pac"))
                    continue;
                // A damaged directory may announce any number of entries, so at most four are
                // tried to keep the round short.
                for (int i = 0; i < static_cast<int>(f.get_entries().size()) && i < 4; ++i) {
                    zuk_memory::tmp_buffer_ref out;
                    if (f.read_file(i, out)) {
                        EXPECT_EQ(out.get_size(), f.get_output_size(i));
                    }
                }
                continue;
            }
            // The directory is unchanged at this point, so the archive has to open, and an entry
            // whose stored bytes were not touched has to come out whole.
            exercise(bytes, true, intact);
        }
    }
}

} // namespace
