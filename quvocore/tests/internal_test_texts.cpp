// Texts handed to callers: length first, a terminated copy, and the refusal of
// texts whose length a 32-bit count cannot carry.
#include "internal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(HandOutText, CopiesWithTerminatorAndLength) {
    char* text = nullptr;
    int32_t length = -1;
    quvo::hand_out_text(std::string_view("a\0b", 3), &text, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(text, 4), std::string("a\0b\0", 4));
    std::free(text);
}

TEST(HandOutText, RefusesTextsOf2To31Minus1BytesOrMore) {
    // Only the size is looked at before the refusal, so no large block is needed.
    static const char byte = 'x';
    for (const std::size_t n : {std::size_t{2147483647}, std::size_t{2147483648}, std::size_t{1} << 40}) {
        char* text = reinterpret_cast<char*>(std::uintptr_t{1});
        int32_t length = -1;
        EXPECT_THROW(quvo::hand_out_text(std::string_view(&byte, n), &text, &length), std::length_error) << n;
        EXPECT_EQ(length, -1) << n;
        EXPECT_EQ(text, reinterpret_cast<char*>(std::uintptr_t{1})) << n;
    }
    // The guard reports the refusal as a run-time failure.
    char* text = nullptr;
    int32_t length = -1;
    EXPECT_EQ(quvo::guard_status([&] { quvo::hand_out_text(std::string_view(&byte, 2147483647), &text, &length); }),
              QUVO_ERR_RUNTIME);
    EXPECT_EQ(std::string(get_last_error_message()), "Text too long to return: 2147483647 bytes or more");
    // One byte less still fits the count.
    EXPECT_NO_THROW(quvo::hand_out_text(std::string_view(&byte, 1), &text, &length));
    std::free(text);
}
