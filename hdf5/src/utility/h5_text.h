#pragma once

// Texts of this layer are UTF-8 std::strings. Names cross to the library as byte strings of one
// byte per UTF-16 code unit (its low 8 bits) and come back one character per byte, so a member
// or attribute name read from a file goes back to the library byte for byte.

#include "utility/h5_enums.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace h5 {

// Raw bytes for the library; c_str() gives the NUL-terminated form.
using ByteString = std::string;

// Text -> one byte per UTF-16 code unit (the low 8 bits); "é" becomes the single byte 0xE9.
ByteString strToChar(std::string_view text);

// Bytes up to the first NUL (or maxLen bytes when maxLen is not -1) -> text.
// ASCII: each byte one character of the same code. UTF8: decoded, malformed input fails.
// Any other character set fails with "Unsupported character set".
std::string charToString(const char* bytes, H5T_cset_t cset = H5T_cset_t::ASCII, std::int64_t maxLen = -1);
std::string charToStringASCII(const char* bytes, std::int64_t maxLen = -1);
std::string charToStringUTF8(const char* bytes, std::int64_t maxLen = -1);

// The 64-bit cells the library takes for extents, starts, strides and counts.
std::vector<unsigned long long> IntListToPtrArr(const std::vector<std::int64_t>& values);

// Shortest decimal that reads back to the same double, ".0" after whole numbers, exponent
// form below 1e-6 and from 1e21 up, "NaN", "Infinity", "-Infinity".
std::string formatDouble(double value);

}  // namespace h5
