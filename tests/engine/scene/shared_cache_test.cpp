// The shared scene cache: sharing by lower-cased name, retries after a failed load,
// freeing on the last reference, the slot pool, exit order, and the proxy.

#include "engine/scene/proxy.h"
#include "engine/scene/scene_shared.h"
#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A payload that counts its lives and its releases.
struct counted_payload {
    static inline int alive = 0;
    static inline int released = 0;
    static inline int loads = 0;

    std::string text;
    int handle = -1;

    counted_payload() { ++alive; }
    // Counts like the default constructor, because the destructor lowers alive for copies too; a
    // defaulted copy constructor would let alive drift below the true number. Assignment makes no
    // object, so it can stay defaulted.
    counted_payload(const counted_payload &o) : text(o.text), handle(o.handle) { ++alive; }
    counted_payload &operator=(const counted_payload &) = default;
    ~counted_payload() { --alive; }
    void release()
    {
        // A negative handle means there is nothing to give back. Setting it to -1 afterwards makes
        // a second release() of the same payload count nothing.
        if (handle >= 0)
            ++released;
        handle = -1;
    }
};

// Accepts files that start with "ok:"; the rest of the file becomes the text.
bool load_ok(counted_payload &payload, zuk_memory::tmp_buffer_ref &data, const char *)
{
    // Counted before the check, so refused files add to loads as well.
    ++counted_payload::loads;
    const char *bytes = static_cast<const char *>(data.get_data());
    // The size is tested first so that the three-byte prefix is read only when it is there.
    // "ok:sky" has 6 bytes and leaves the 3 bytes "sky" as the text; a bare "ok:" is accepted with
    // an empty text.
    if (data.get_size() < 3 || std::string(bytes, 3) != "ok:")
        return false;
    payload.text.assign(bytes + 3, data.get_size() - 3);
    payload.handle = 7;
    return true;
}

// Builds half a payload and then refuses it.
bool load_half(counted_payload &payload, zuk_memory::tmp_buffer_ref &, const char *)
{
    // A non-negative handle is what makes a later release() show up in the released counter, so a
    // test can see whether the refused payload was cleaned up.
    payload.handle = 9;
    return false;
}

using handle = zuk_scene::scene_shared<counted_payload>;

class shared_cache_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = &zuk_resources::get_resources_provider();
        zuk_resources::set_resources_provider(&files);
        // load_half goes first, so a load that succeeds does so after a refusal, and load_ok
        // overwrites the handle 9 with 7. The list outlives a single test, so this relies on
        // repeated registration adding nothing.
        handle::register_load_function(load_half);
        handle::register_load_function(load_ok);
        // The counters are static and carry over between tests. alive is not reset here, so a test
        // that checks it compares with a value it took itself.
        counted_payload::released = 0;
        counted_payload::loads = 0;
    }
    // The files member dies with the fixture, so the earlier provider has to be back in place
    // before that.
    void TearDown() override { zuk_resources::set_resources_provider(previous); }

    // This is the table behind the handle type, not one owned by the fixture. The checks for zero
    // names and zero used slots therefore also need earlier tests to have let go of their entries.
    zuk_resources::resource_table<counted_payload> &table() { return handle::get_resources_manager().get_table(); }

    zuk_resources::resources_provider *previous = nullptr;
    test_support::memory_provider files;
    test_support::capture_log log;
};

TEST_F(shared_cache_test, names_share_one_entry_lower_cased_and_open_as_written)
{
    files.add("Shaders/Sky.nsh", "ok:sky");
    handle a, b;
    ASSERT_TRUE(a.load("Shaders/Sky.nsh"));
    // The lower-case spelling is not in the provider: only the cache can answer it.
    ASSERT_TRUE(b.load("shaders/sky.nsh"));
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get()->text, "sky");
    EXPECT_STREQ(a.get_name(), "shaders/sky.nsh");
    EXPECT_EQ(a.get_ref().get_ref_count(), 2);
    EXPECT_EQ(files.get_access_count(), 1);
    EXPECT_EQ(table().names_count(), 1);

    // The same name again through the same handle changes nothing.
    ASSERT_TRUE(b.load("shaders/sky.nsh"));
    EXPECT_EQ(a.get_ref().get_ref_count(), 2);

    a.release();
    EXPECT_EQ(counted_payload::released, 0);
    EXPECT_EQ(b.get()->text, "sky");
    b.release();
    EXPECT_EQ(counted_payload::released, 1);
    EXPECT_EQ(table().names_count(), 0);
    EXPECT_EQ(table().pool.used, 0);
}

TEST_F(shared_cache_test, capitals_on_a_held_lower_case_entry_keep_it)
{
    files.add("Tex.tga", "ok:first");
    handle a;
    ASSERT_TRUE(a.load("Tex.tga"));
    // Replacing the contents under the same name makes a second read visible: it would yield
    // "second" and raise the access count to 2.
    files.add("Tex.tga", "ok:second");
    // The name keys the entry the handle holds already: nothing is released or read again.
    ASSERT_TRUE(a.load("Tex.tga"));
    ASSERT_TRUE(a.load("TEX.TGA"));
    EXPECT_EQ(a.get()->text, "first");
    EXPECT_EQ(counted_payload::released, 0);
    EXPECT_EQ(files.get_access_count(), 1);
}

TEST_F(shared_cache_test, failed_loads_leave_nothing_and_are_retried)
{
    const int alive = counted_payload::alive;
    handle a;
    EXPECT_FALSE(a.load("missing.nsh"));
    EXPECT_TRUE(log.contains("unable to load scene resource: unable to access resource missing.nsh\n"));
    EXPECT_EQ(table().names_count(), 0);
    EXPECT_EQ(table().pool.used, 0);
    EXPECT_EQ(counted_payload::alive, alive);

    files.add("bad.nsh", "garbage");
    log.clear();
    EXPECT_FALSE(a.load("bad.nsh"));
    EXPECT_TRUE(log.contains("unable to load scene resource: unknown format or invalid data in bad.nsh\n"));
    // Both load functions ran, and the half-built payload was released.
    EXPECT_EQ(counted_payload::loads, 1);
    EXPECT_EQ(counted_payload::released, 1);
    EXPECT_EQ(table().names_count(), 0);
    EXPECT_EQ(table().pool.used, 0);

    files.add("bad.nsh", "ok:fixed");
    EXPECT_TRUE(a.load("bad.nsh"));
    EXPECT_EQ(a.get()->text, "fixed");
    // Both accesses are for bad.nsh, the refused load and the retry; asking for missing.nsh adds
    // none.
    EXPECT_EQ(files.get_access_count(), 2);

    // The handle holds "fixed" at this point, so a failed load also empties a handle that was in
    // use.
    EXPECT_FALSE(a.load(""));
    EXPECT_TRUE(a.empty());
    EXPECT_FALSE(a.load(nullptr));
}

// A provider whose one resource claims bytes it cannot deliver.
class unreadable_provider : public zuk_resources::resources_provider {
public:
    // The size is known but both ways of reading fail, so the error arises after the resource was
    // opened. Each access() allocates a new object and release() deletes it, so it must not be
    // used after release().
    class resource : public zuk_resources::resource_data {
    public:
        size_t get_size() override { return 4; }
        bool read_all(void *) override { return false; }
        bool read_chunk(void *, size_t, size_t) override { return false; }
        void release() override { delete this; }
    };
    zuk_resources::resource_data *access(const char *) override { return new resource; }
};

TEST_F(shared_cache_test, empty_files_read_as_no_bytes_and_failed_reads_fail_with_the_callers_prefix)
{
    files.add("empty.nsh", "");
    // The buffer starts with 8 bytes so that empty() afterwards proves the old contents were
    // dropped. An empty file is a success with nothing logged, unlike a failed read.
    zuk_memory::tmp_buffer_ref data(8);
    EXPECT_TRUE(zuk_scene::read_scene_resource("empty.nsh", data));
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(log.text(), "");

    unreadable_provider unreadable;
    zuk_resources::set_resources_provider(&unreadable);
    data.allocate(8);
    EXPECT_FALSE(zuk_scene::read_scene_resource("broken.nsh", data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(zuk_scene::read_scene_resource("broken.nsh", data, "unable to load include resource in shader a.nsh"));
    // The unreadable provider is a local of this test and is gone before TearDown runs, so it is
    // replaced here.
    zuk_resources::set_resources_provider(&files);
    EXPECT_EQ(log.text(), "unable to load scene resource: unable to read resource broken.nsh\n"
                          "unable to load include resource in shader a.nsh: unable to read resource broken.nsh\n");
}

TEST_F(shared_cache_test, handle_copies_count_and_created_entries_have_no_name)
{
    counted_payload p;
    p.text = "made";
    p.handle = 3;
    handle a;
    a.create(p);
    EXPECT_EQ(a.get_name(), nullptr);
    EXPECT_EQ(a.get()->text, "made");
    EXPECT_EQ(table().names_count(), 0);
    {
        handle b = a;
        handle c;
        c = b;
        // Assigning a handle to itself must leave the count alone: a, b and c make 3. When the
        // block ends only a is left, and nothing has been released yet.
        c = c;
        EXPECT_EQ(a.get_ref().get_ref_count(), 3);
    }
    EXPECT_EQ(a.get_ref().get_ref_count(), 1);
    EXPECT_EQ(counted_payload::released, 0);
    a.release();
    EXPECT_EQ(counted_payload::released, 1);
    EXPECT_EQ(table().pool.used, 0);
}

TEST_F(shared_cache_test, load_functions_register_once_in_order)
{
    // Neither a function already listed nor a null pointer may change the list, which keeps the
    // two entries and the order given in SetUp.
    handle::register_load_function(load_ok);
    handle::register_load_function(nullptr);
    const auto &list = handle::get_load_functions();
    ASSERT_EQ(list.functions.size(), 2u);
    EXPECT_EQ(list.functions[0], &load_half);
    EXPECT_EQ(list.functions[1], &load_ok);
    EXPECT_FALSE(list.skip_default_loaders);
}

TEST_F(shared_cache_test, first_resource_is_the_smallest_key)
{
    // "b" is loaded before "a", so an answer in order of loading would give the wrong text.
    files.add("b", "ok:b");
    files.add("a", "ok:a");
    handle hb, ha;
    EXPECT_TRUE(handle::get_resources_manager().get_first_resource().empty());
    ASSERT_TRUE(hb.load("b"));
    ASSERT_TRUE(ha.load("a"));
    {
        auto first = handle::get_resources_manager().get_first_resource();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first.get()->text, "a");
        // The returned reference counts as a holder beside ha. The block ends its life, after
        // which the count is back to 1.
        EXPECT_EQ(first.get_ref_count(), 2);
    }
    EXPECT_EQ(ha.get_ref().get_ref_count(), 1);
}

// ---- the table and pool on their own, with a manager the test owns ----

struct plain_payload {
    int value = 0;
    static inline int frees = 0;
};

class test_manager : public zuk_resources::shared_resources<plain_payload, 8> {
public:
    // The value is the length of the name, so "abc" gives 3. loads rises before the "fail" check
    // and so includes failed attempts.
    bool load_resource(const char *name, plain_payload &payload) override
    {
        ++loads;
        if (std::string(name) == "fail")
            return false;
        payload.value = static_cast<int>(std::string(name).size());
        return true;
    }
    bool free_resource(plain_payload &) override
    {
        ++plain_payload::frees;
        return true;
    }
    int loads = 0;
};

TEST(shared_cache_pool, ninth_element_opens_a_block_and_freed_slots_are_reused_last_first)
{
    test_manager m;
    auto &t = m.get_table();
    std::vector<zuk_resources::shared_resource_ref<plain_payload>> refs;
    for (int i = 0; i < 9; ++i)
        refs.push_back(m.create());
    // With blocks of 8 slots, nine live elements need two blocks. count stands at 10, one more
    // than the slots in use.
    EXPECT_EQ(t.pool.blocks.size(), 2u);
    EXPECT_EQ(t.pool.used, 9);
    EXPECT_EQ(t.count, 10);

    // Taken before the slots are freed and compared only as addresses later. The third slot is
    // freed first and the fifth second, so the next create() gets the fifth.
    plain_payload *third = refs[2].get();
    plain_payload *fifth = refs[4].get();
    refs[2].free();
    refs[4].free();
    auto again = m.create();
    EXPECT_EQ(again.get(), fifth);
    auto again2 = m.create();
    EXPECT_EQ(again2.get(), third);
    EXPECT_EQ(t.pool.blocks.size(), 2u);
}

TEST(shared_cache_pool, foreign_and_empty_references_change_nothing)
{
    test_manager m1, m2;
    auto r = m1.access("abc");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.get()->value, 3);
    zuk_resources::shared_resource_ref<plain_payload> empty;
    m1.free(empty);
    // The reference belongs to m1, so m2 must neither lower its count nor empty it.
    m2.free(r);
    EXPECT_EQ(r.get_ref_count(), 1);
    EXPECT_FALSE(r.empty());
    EXPECT_EQ(m1.get_table().names_count(), 1);

    // Failure: nothing kept, the next access loads again.
    EXPECT_TRUE(m1.access("fail").empty());
    EXPECT_TRUE(m1.access("fail").empty());
    // One load for "abc" and two for "fail", since a failure is not remembered. The one slot in
    // use is that of "abc".
    EXPECT_EQ(m1.loads, 3);
    EXPECT_EQ(m1.get_table().names_count(), 1);
    EXPECT_EQ(m1.get_table().pool.used, 1);
}

TEST(shared_cache_pool, references_outliving_their_manager_warn_and_delete_the_table)
{
    test_support::capture_log log;
    plain_payload::frees = 0;
    // Made with new so that the manager can be deleted while references to its elements are still
    // held.
    auto *m = new test_manager;
    auto named = m->access("Left/Over");
    auto unnamed = m->create();
    auto copy = named;
    delete m;
    EXPECT_FALSE(log.contains("warning"));
    // named and copy share one entry, so the warning has to wait until named, the last holder, is
    // freed.
    copy.free();
    EXPECT_FALSE(log.contains("warning"));
    named.free();
    EXPECT_TRUE(log.contains("warning: unreleased resource left/over\n"));
    // The payload's own objects are not released once the manager is gone.
    EXPECT_EQ(plain_payload::frees, 0);
    // The last release deletes the table (the sanitizer checks that it happens once).
    unnamed.free();
    EXPECT_FALSE(log.contains("resource system failure"));
}

// ---- proxy ----

struct proxy_value {
    static inline int destroyed = 0;
    int v = 0;
    ~proxy_value() { ++destroyed; }
};

TEST(scene_proxy, value_is_shared_and_destroyed_once_by_the_last_release)
{
    proxy_value::destroyed = 0;
    {
        zuk_scene::proxy<proxy_value> a(proxy_value{5});
        proxy_value::destroyed = 0; // the temporary
        // The shared value must sit on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.get()) % 16, 0u);
        zuk_scene::proxy<proxy_value> b = a;
        zuk_scene::proxy<proxy_value> c;
        c = b;
        c = c;
        b->v = 9;
        EXPECT_EQ(a->v, 9);
        EXPECT_EQ(a.get_count(), 3);
        a.free();
        b.free();
        EXPECT_EQ(proxy_value::destroyed, 0);
        c.free();
        EXPECT_EQ(proxy_value::destroyed, 1);
        EXPECT_TRUE(c.empty());
        // Freeing an empty proxy does nothing, and the destructors at the end of the block find
        // nothing left to destroy, so the total stays at 1.
        c.free();
    }
    EXPECT_EQ(proxy_value::destroyed, 1);
}

TEST(scene_proxy, create_replaces_the_value_without_touching_other_holders)
{
    zuk_scene::proxy<proxy_value> a(proxy_value{4});
    zuk_scene::proxy<proxy_value> b = a;
    // b moves to a fresh default value, 0, and gives up its share of the old one: a keeps 4 and
    // its count falls from 2 to 1.
    b.create();
    EXPECT_EQ(b->v, 0);
    EXPECT_EQ(a->v, 4);
    EXPECT_EQ(a.get_count(), 1);
    EXPECT_EQ(b.get_count(), 1);

    // The shared empty proxy can be written to through this reference. By the next get_empty() it
    // is empty again and holds no share of a's value.
    auto &empty = zuk_scene::proxy<proxy_value>::get_empty();
    empty = a;
    EXPECT_TRUE(zuk_scene::proxy<proxy_value>::get_empty().empty());
    EXPECT_EQ(a.get_count(), 1);
}

} // namespace
