#include <gtest/gtest.h>

#include "Unpack.h"

TEST(Unpack, WorkedExample)
{
    const std::uint8_t bytes[] = {0x59, 0x42, 0x83, 0x03, 5, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0,
                                  0x10, 'a', 'b', 'c', 0x0A};
    TBytesReadStream source(bytes);
    TBytesWriteStream target;
    UnpackPayload(source, target);
    EXPECT_EQ(std::string(target.Bytes().begin(), target.Bytes().end()), "abcabca");
}
