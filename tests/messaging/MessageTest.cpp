// The message buffer: its layout and the bounds of its accessors.

#include "CoreSystem/NMMessage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(NMMessageTest, LayoutAndAccessors)
{
    NM::NMMessage message(20);
    EXPECT_EQ(message.getSize(), 24u);
    EXPECT_EQ(message.getLength(), 20u);
    EXPECT_EQ(message.getChannelId(), 0);
    message.setId(0x01020304);
    message.setValue(-5);
    int words[2];
    std::memcpy(words, message.getBuffer(), 8);
    EXPECT_EQ(words[0], 0x01020304);
    EXPECT_EQ(words[1], -5);
    EXPECT_EQ(message.getData(), message.getBuffer() + 4);
    EXPECT_EQ(message.getDataAt16(), message.getBuffer() + 20);

    NM::NMMessage copy(message.getBuffer(), message.getSize());
    EXPECT_EQ(copy.getId(), 0x01020304);
    EXPECT_EQ(copy.getValue(), -5);
    EXPECT_EQ(copy.getLength(), 20u);
}

// Accessors past a short payload neither read nor write outside the buffer (checked under the
// sanitizers).
TEST(NMMessageTest, AccessorsStayWithinShortMessages)
{
    NM::NMMessage empty(0u);
    empty.setValue(7);
    EXPECT_EQ(empty.getValue(), 0);
    EXPECT_EQ(empty.getDataAt16(), nullptr);
    NM::NMMessage sixteen(16u);
    EXPECT_EQ(sixteen.getDataAt16(), nullptr);
    const unsigned char shortBytes[2] = {1, 2};
    NM::NMMessage truncated(shortBytes, 2);
    EXPECT_EQ(truncated.getLength(), 0u);
    EXPECT_EQ(truncated.getId(), 0);
    NM::NMMessage none(nullptr, 8);
    EXPECT_EQ(none.getLength(), 0u);
}

}  // namespace
