/*
 * Pins down how the reader hands out bits, using short byte arrays whose patterns can be followed
 * by hand. Each reader is walked forward, so an expectation depends on the calls before it.
 * Together the tests fix the bit order, the behaviour at the end and the difference between
 * peeking and consuming.
 */
#include "sound/hca_bit_reader.h"

#include <gtest/gtest.h>

using sound::hca_bit_reader;

TEST(hca_bit_reader, reads_most_significant_bits_first_across_bytes)
{
    const uint8_t bytes[] = {0xa5, 0x3c, 0xff, 0x01};
    hca_bit_reader bits(bytes, sizeof bytes);
    EXPECT_EQ(bits.read(0), 0);
    EXPECT_EQ(bits.read(3), 0b101);
    EXPECT_EQ(bits.read(9), 0b001010011);
    EXPECT_EQ(bits.read(16), 0b1100111111110000);
    EXPECT_EQ(bits.read(4), 0b0001);
    EXPECT_EQ(bits.bit_position(), 32u);
}

TEST(hca_bit_reader, running_out_returns_minus_one_and_consumes_nothing)
{
    const uint8_t bytes[] = {0xf0, 0x0f};
    hca_bit_reader bits(bytes, sizeof bytes);
    EXPECT_EQ(bits.read(12), 0xf00);
    // Only four bits remain, so five do not fit; the failed read must leave those four for the
    // read(4) below.
    EXPECT_EQ(bits.read(5), -1);
    EXPECT_EQ(bits.bit_position(), 12u);
    EXPECT_EQ(bits.read_or_ones(5), 0x1f);
    EXPECT_EQ(bits.read(4), 0xf);
    EXPECT_EQ(bits.read(1), -1);
    EXPECT_EQ(bits.read(0), 0);

    // A null pointer counts as no data, even with a size of 8.
    hca_bit_reader none(nullptr, 8);
    EXPECT_EQ(none.read(1), -1);
    EXPECT_EQ(none.read_or_ones(16), 0xffff);
}

TEST(hca_bit_reader, peeking_leaves_the_bits_for_the_next_read)
{
    const uint8_t bytes[] = {0xb7, 0x40, 0x01, 0x80, 0xff};
    hca_bit_reader bits(bytes, sizeof bytes);
    uint32_t value = 99;
    EXPECT_TRUE(bits.peek(0, value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(bits.peek(10, value));
    EXPECT_EQ(value, 0b1011011101u);
    bits.skip(7);
    EXPECT_EQ(bits.read(5), 0b10100);
    // Near the end the bytes are gathered one by one.
    bits.skip(15);
    EXPECT_TRUE(bits.peek(8, value));
    EXPECT_EQ(value, 0b00000111u);
    EXPECT_TRUE(bits.peek(13, value));
    EXPECT_EQ(value, 0b0000011111111u);
    value = 7;
    // At bit 27 of 40 just 13 bits remain, so 14 fail and the caller's value stays.
    EXPECT_FALSE(bits.peek(14, value));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(bits.bit_position(), 27u);
}
