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
    EXPECT_EQ(bits.read(5), -1);
    EXPECT_EQ(bits.bit_position(), 12u);
    EXPECT_EQ(bits.read_or_ones(5), 0x1f);
    EXPECT_EQ(bits.read(4), 0xf);
    EXPECT_EQ(bits.read(1), -1);
    EXPECT_EQ(bits.read(0), 0);

    hca_bit_reader none(nullptr, 8);
    EXPECT_EQ(none.read(1), -1);
    EXPECT_EQ(none.read_or_ones(16), 0xffff);
}

TEST(hca_bit_reader, giving_bits_back_rereads_them_and_stops_at_the_start)
{
    const uint8_t bytes[] = {0xb7, 0x40};
    hca_bit_reader bits(bytes, sizeof bytes);
    EXPECT_EQ(bits.read(10), 0b1011011101);
    bits.give_back(3);
    EXPECT_EQ(bits.read(5), 0b10100);
    bits.give_back(100);
    EXPECT_EQ(bits.bit_position(), 0u);
    EXPECT_EQ(bits.read(4), 0b1011);
}
