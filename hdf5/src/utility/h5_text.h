#pragma once

// Texts of this layer are UTF-8 std::strings. Names (of links, attributes, members) read from a
// file are decoded as UTF-8, as h5py, netCDF and the library's UTF-8 character set write them;
// bytes that are no UTF-8 read one character per byte. Names go back to the library in both
// forms: first as their UTF-8 bytes, then one byte per character (see nameForms).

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
// ASCII: as textFromBytes (netCDF tools mark UTF-8 char attributes ASCII). UTF8: decoded,
// malformed input fails.
// Any other character set fails with "Unsupported character set".
std::string charToString(const char* bytes, H5T_cset_t cset = H5T_cset_t::ASCII, std::int64_t maxLen = -1);
// Each byte one character of the same code.
std::string charToStringASCII(const char* bytes, std::int64_t maxLen = -1);
std::string charToStringUTF8(const char* bytes, std::int64_t maxLen = -1);

// The bytes as they are when they are UTF-8, else one character per byte (charToStringASCII).
std::string textFromBytes(const char* bytes, std::int64_t maxLen = -1);

// A name read from the library: textFromBytes.
std::string nameFromBytes(const char* bytes);

// The byte strings a name may have in the file, in the order to try: its UTF-8 bytes and, for
// a name with characters beyond ASCII, the one-byte-per-character form of a name whose bytes
// were no UTF-8 (when that form differs).
std::vector<ByteString> nameForms(std::string_view name);

// The 64-bit cells the library takes for extents, starts, strides and counts.
std::vector<unsigned long long> IntListToPtrArr(const std::vector<std::int64_t>& values);

// Shortest decimal that reads back to the same double, ".0" after whole numbers, exponent
// form below 1e-6 and from 1e21 up, "NaN", "Infinity", "-Infinity".
std::string formatDouble(double value);

}  // namespace h5
