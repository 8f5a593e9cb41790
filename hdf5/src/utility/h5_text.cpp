/*
 * Converts between UTF-8 text and the byte strings exchanged with the library, and formats
 * doubles. Reading first bounds the bytes with boundedLength, then either keeps them as UTF-8 or
 * widens each byte to a character; nameForms goes the other way and lists the spellings a name may
 * have. decodeUtf8 alone decides what counts as UTF-8, so the strict reader, the lenient reader
 * and the name forms agree.
 */
#include "utility/h5_text.h"

#include "h5_errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace h5 {
namespace {

// Null counts as empty, and any negative maxLen means the bytes must end in a NUL. With a bound,
// the search stays inside it, so a full field without a NUL is fine: "xyz" in 3 bytes gives 3,
// "abc" padded with NULs to 16 gives 3.
std::size_t boundedLength(const char* bytes, std::int64_t maxLen) {
    if (bytes == nullptr) return 0;
    if (maxLen < 0) return std::strlen(bytes);
    const void* nul = std::memchr(bytes, 0, static_cast<std::size_t>(maxLen));
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : static_cast<std::size_t>(maxLen);
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The one caller passes single bytes, so this is the longest form it reaches: 0xE9 becomes
        // C3 A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when malformed.
std::size_t decodeUtf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end is malformed; this must come before the loop, which reads up
    // to len bytes.
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), surrogates,
    // and values past the end of Unicode.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

ByteString strToChar(std::string_view text) {
    ByteString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = decodeUtf8(text, i, cp);
        if (len == 0) {
            // Not UTF-8: the byte is passed on as it is.
            out += text[i];
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair and keeps the low byte of each half: U+1D11E gives v =
            // 0xD11E, units D834 and DD1E, bytes 34 1E.
            const std::uint32_t v = cp - 0x10000;
            out += static_cast<char>((0xD800 + (v >> 10)) & 0xFF);
            out += static_cast<char>((0xDC00 + (v & 0x3FF)) & 0xFF);
        } else {
            // Exact up to 0xFF; beyond that the high bits are lost, so U+20AC becomes AC.
            out += static_cast<char>(cp & 0xFF);
        }
    }
    return out;
}

std::string charToStringASCII(const char* bytes, std::int64_t maxLen) {
    const std::size_t n = boundedLength(bytes, maxLen);
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) appendUtf8(out, static_cast<unsigned char>(bytes[i]));
    return out;
}

std::string charToStringUTF8(const char* bytes, std::int64_t maxLen) {
    const std::size_t n = boundedLength(bytes, maxLen);
    std::string_view view(bytes ? bytes : "", n);
    for (std::size_t i = 0; i < view.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = decodeUtf8(view, i, cp);
        // The offset is that of the sequence's first byte, even when a later byte is the wrong
        // one.
        if (len == 0) throw Error("FormatException: Invalid UTF-8 byte at offset " + std::to_string(i));
        i += len;
    }
    return std::string(view);
}

std::string charToString(const char* bytes, H5T_cset_t cset, std::int64_t maxLen) {
    switch (cset) {
    case H5T_cset_t::ASCII: return textFromBytes(bytes, maxLen);
    case H5T_cset_t::UTF8: return charToStringUTF8(bytes, maxLen);
    default: throw Error("Unsupported character set");
    }
}

namespace {

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = decodeUtf8(text, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace

std::string textFromBytes(const char* bytes, std::int64_t maxLen) {
    const std::string_view view(bytes ? bytes : "", boundedLength(bytes, maxLen));
    if (isUtf8(view)) return std::string(view);
    return charToStringASCII(bytes, maxLen);
}

std::string nameFromBytes(const char* bytes) { return textFromBytes(bytes); }

std::vector<ByteString> nameForms(std::string_view name) {
    std::vector<ByteString> forms{ByteString(name)};
    ByteString oneByte = strToChar(name);
    // A one-byte form that is itself UTF-8 is left out, because textFromBytes would have read
    // those bytes as another name. "é" gives C3 A9, then E9; U+0130 would shrink to "0", a
    // different name, so only its UTF-8 form is offered.
    if (oneByte != forms.front() && !isUtf8(oneByte)) forms.push_back(std::move(oneByte));
    return forms;
}

std::vector<unsigned long long> IntListToPtrArr(const std::vector<std::int64_t>& values) {
    std::vector<unsigned long long> cells(values.size() + 1, 0);  // never empty, so data() is not null
    // Negative values wrap modulo 2^64: -1 becomes the largest cell value.
    for (std::size_t i = 0; i < values.size(); ++i) cells[i] = static_cast<unsigned long long>(values[i]);
    return cells;
}

std::string formatDouble(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Zero is settled here because its magnitude, being below 1e-6, would send it to the exponent
    // form.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest digits and exponent from the scientific form "d.ddde±x".
    char buf[64];
    // Without a precision argument, to_chars writes the shortest digits that read back to the same
    // double.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto ePos = sci.find('e');
    std::string digits = sci.substr(0, ePos);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    // Leaves bare digits with the point implied after the first: 1234.5 is "1.2345e+03", so digits
    // "12345" and exponent 3.
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());

    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        std::string out;
        // Three layouts: 0.00125 (digits 125, exponent -3) gets two zeros after "0."; 1500 (15,
        // exponent 3) is padded with two zeros and ".0"; 1234.5 is split after exponent + 1 = 4
        // digits.
        if (exponent < 0) {
            out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
            out = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                  digits.substr(static_cast<std::size_t>(exponent) + 1);
        }
        return sign + out;
    }
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    // Rebuilding the exponent from the int drops to_chars' zero padding: "1e-07" becomes "1e-7",
    // and 1.5e21 becomes "1.5e+21".
    return sign + mantissa + "e" + (exponent >= 0 ? "+" : "") + std::to_string(exponent);
}

}  // namespace h5
