#include "engine/resources/resources_provider.h"

#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace {

// A resource whose size or read is chosen by the test: an impossible claim, or a read that
// runs out of memory on its own (as a decoding provider may).
class claiming_resource : public zuk_resources::resource_data {
public:
    claiming_resource(size_t size, bool read_throws, int &releases)
        : size(size), read_throws(read_throws), releases(releases) {}

    size_t get_size() override { return size; }
    bool read_all(void *) override
    {
        if (read_throws)
            throw std::bad_alloc();
        return true;
    }
    bool read_chunk(void *, size_t, size_t) override { return false; }
    void release() override
    {
        ++releases;
        delete this;
    }

private:
    size_t size;
    bool read_throws;
    int &releases;
};

class throwing_provider : public zuk_resources::resources_provider {
public:
    zuk_resources::resource_data *access(const char *) override { throw std::bad_alloc(); }
};

} // namespace

TEST(read_resource, allocation_failure_is_a_logged_failed_read)
{
    const struct {
        const char *what;
        size_t size;
        bool read_throws;
    } cases[] = {
        {"a size no buffer can hold", SIZE_MAX, false},
        {"a read that runs out of memory", 64, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_support::capture_log log;
        int releases = 0;
        zuk_memory::tmp_buffer_ref bytes =
            zuk_resources::read_resource_data(new claiming_resource(c.size, c.read_throws, releases));
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(releases, 1);
        EXPECT_TRUE(log.contains("out of memory")) << log.text();
    }

    // A provider that decodes while opening may run out of memory there.
    throwing_provider provider;
    zuk_resources::resources_provider *previous = &zuk_resources::get_resources_provider();
    zuk_resources::set_resources_provider(&provider);
    test_support::capture_log log;
    EXPECT_TRUE(zuk_resources::read_resource("big.bin").empty());
    EXPECT_TRUE(log.contains("unable to read resource big.bin: out of memory")) << log.text();
    zuk_resources::set_resources_provider(previous);
}
