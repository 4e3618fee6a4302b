// The one big-endian helper every page's multi-byte field goes through:
// most significant byte first, and nothing written or read outside the
// buffer or with a width other than 1, 2 or 4.
#include "config/page_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace trelvix;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(PageFields, PutWritesBigEndianInsideThePayloadOnly) {
    const struct {
        size_t at;
        unsigned width;
        uint32_t value;
        bool written;
        Bytes after;
    } cases[] = {
        {1, 2, 0xFF06, true, {0xEE, 0xFF, 0x06, 0xEE, 0xEE}},
        {1, 4, 0x000493E0, true, {0xEE, 0x00, 0x04, 0x93, 0xE0}},
        {4, 1, 0x1234, true, {0xEE, 0xEE, 0xEE, 0xEE, 0x34}},  // the low byte
        {3, 2, 0xFFFF, true, {0xEE, 0xEE, 0xEE, 0xFF, 0xFF}},
        {2, 4, 1, false, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},  // one byte past the end
        {5, 1, 1, false, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {static_cast<size_t>(-1), 2, 1, false, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0, 3, 1, false, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0, 0, 1, false, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << c.at << " width " << c.width);
        Bytes payload(5, 0xEE);
        EXPECT_EQ(PutBigEndian(payload.data(), payload.size(), c.at, c.width, c.value), c.written);
        EXPECT_EQ(payload, c.after);
    }
}

TEST(PageFields, GetReadsBigEndianAndSignedInsideTheDataOnly) {
    const Bytes data = {43, 136, 0xFF, 0x06, 0x80, 0x00, 0x00, 0x01};
    EXPECT_EQ(GetBigEndian(data.data(), data.size(), 2, 2), 0xFF06u);
    EXPECT_EQ(GetSignedBigEndian(data.data(), data.size(), 2, 2), -250);
    EXPECT_EQ(GetSignedBigEndian(data.data(), data.size(), 2, 1), -1);
    EXPECT_EQ(GetBigEndian(data.data(), data.size(), 4, 4), 0x80000001u);
    EXPECT_EQ(GetSignedBigEndian(data.data(), data.size(), 4, 4), -2147483647);
    EXPECT_EQ(GetBigEndian(data.data(), data.size(), 5, 4), 0u);  // past the end
    EXPECT_EQ(GetBigEndian(data.data(), data.size(), 0, 3), 0u);
    // Set byte k of an answer is its byte k + 1.
    EXPECT_EQ(AnswerField(data.data(), static_cast<uint16_t>(data.size()), 1, 2), 0xFF06u);
    EXPECT_EQ(AnswerField(data.data(), static_cast<uint16_t>(data.size()), 4, 4), 0u);
}

}  // namespace
