#include "net/app_protocol.h"
#include "net/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using bytes = std::vector<uint8_t>;

TEST(framing, pack_writes_the_length_then_the_payload)
{
    struct sample {
        size_t size;
        size_t capacity;
        bool ok;
    };
    const sample samples[] = {
        {0, 2, true},            // an empty payload is the two bytes 00 00
        {5, 7, true},
        {5, 6, false},           // one byte short of the frame
        {65533, 65535, true},    // the longest payload
        {65534, 70000, false},   // refused however much room there is
    };
    auto &framing = tavo::get_simple_protocol();
    for (const auto &s : samples) {
        bytes payload(s.size);
        for (size_t i = 0; i < s.size; ++i)
            payload[i] = static_cast<uint8_t>(i * 7 + 1);
        bytes out(s.capacity + 1, 0xee);
        size_t written = 12345;
        bool ok = framing.pack(payload.data(), payload.size(), out.data(), s.capacity, written);
        ASSERT_EQ(ok, s.ok) << s.size << " into " << s.capacity;
        if (!ok) {
            EXPECT_EQ(written, 12345u);
            EXPECT_EQ(out[0], 0xee);  // nothing written
            continue;
        }
        ASSERT_EQ(written, s.size + 2);
        EXPECT_EQ(out[0], s.size & 0xff);
        EXPECT_EQ(out[1], s.size >> 8);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin() + 2));
        EXPECT_EQ(out[written], 0xee);
    }
}

TEST(framing, unpack_takes_only_a_complete_first_frame)
{
    struct sample {
        bytes source;
        size_t passed_length;  // 0: the source's size
        bool ok;
        bytes payload;
    };
    bytes ten(12, 0);
    ten[0] = 10;
    for (int i = 0; i < 10; ++i)
        ten[2 + i] = static_cast<uint8_t>(i);
    bytes ten_short(ten.begin(), ten.end() - 1);
    bytes two_frames = {1, 0, 'a', 2, 0, 'b', 'c'};
    const sample samples[] = {
        {{0x00}, 0, false, {}},                   // one byte: not even a length
        {{0x00, 0x00}, 0, true, {}},              // the empty frame
        {ten_short, 0, false, {}},                // length 10 with 11 bytes present
        {ten, 0, true, bytes(ten.begin() + 2, ten.end())},
        {two_frames, 0, true, {'a'}},             // only the first frame per call
        {{0x05, 0x00, 1, 2, 3, 4, 5}, 0, true, {1, 2, 3, 4, 5}},
    };
    auto &framing = tavo::get_simple_protocol();
    for (const auto &s : samples) {
        size_t consumed = 999;
        bytes payload = {9, 9};
        bool ok = framing.unpack(s.source.data(), s.source.size(), consumed, payload);
        ASSERT_EQ(ok, s.ok) << s.source.size();
        if (ok) {
            EXPECT_EQ(consumed, s.payload.size() + 2);
            EXPECT_EQ(payload, s.payload);
        } else {
            EXPECT_EQ(consumed, 999u);
            EXPECT_EQ(payload, (bytes{9, 9}));
        }
    }

    // The framing looks at no more than 65535 bytes at once.
    bytes big(65536, 0);
    size_t consumed = 0;
    bytes payload;
    EXPECT_FALSE(framing.unpack(big.data(), big.size(), consumed, payload));
    EXPECT_TRUE(framing.unpack(big.data(), 65535, consumed, payload));
    EXPECT_EQ(consumed, 2u);
}

TEST(byte_buffer, append_consume_and_read_keep_to_the_capacity)
{
    tavo::byte_buffer buffer;
    ASSERT_TRUE(buffer.allocate(8));
    const uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(buffer.read(nullptr, 4), 0u);   // empty
    EXPECT_TRUE(buffer.append(data, 3));
    EXPECT_FALSE(buffer.append(data, 6));      // one more than the free space
    EXPECT_EQ(buffer.used, 3u);
    EXPECT_TRUE(buffer.append(data + 3, 5));   // exactly the free space
    EXPECT_TRUE(buffer.full());
    EXPECT_EQ(buffer.free_space(), 0u);
    EXPECT_FALSE(buffer.append(data, 1));

    buffer.consume(3);                         // the rest moves to the front
    EXPECT_EQ(buffer.used, 5u);
    EXPECT_EQ(buffer.data[0], 4);
    uint8_t out[16] = {};
    EXPECT_EQ(buffer.read(out, 2), 2u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(buffer.read(nullptr, 1), 1u);    // discarded
    EXPECT_EQ(buffer.read(out, 16), 2u);       // more than held: what is held
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 8);
    EXPECT_TRUE(buffer.empty());

    EXPECT_TRUE(buffer.append(data, 4));
    buffer.consume(4);                         // n == used empties it
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(buffer.append(data, 2));
    buffer.consume(100);
    EXPECT_TRUE(buffer.empty());
}
