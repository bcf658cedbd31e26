#pragma once

// The bytes of a CSV file as its reader sorts them outside quotes, and the message for a byte that
// text never holds.

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrafin::cli {

// What a byte is to the scanner outside quotes.
inline constexpr std::uint8_t ORDINARY = 0;
inline constexpr std::uint8_t SEPARATOR = 1;
inline constexpr std::uint8_t QUOTE = 2;
inline constexpr std::uint8_t CARRIAGE_RETURN = 3;
inline constexpr std::uint8_t LINE_FEED = 4;
inline constexpr std::uint8_t CONTROL =
    5;  // a byte that text does not hold: NUL and the C0 controls

inline bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\r' && c != '\n';
}

// The byte old DOS programs wrote at the end of a text file.
inline constexpr unsigned char CTRL_Z = 0x1a;

inline std::string controlByteMessage(char c)
{
    if (static_cast<unsigned char>(c) == CTRL_Z) {
        return "holds a Ctrl-Z byte (\\x1a), the end-of-file mark of old DOS programs, "
               "not text: remove it (tr -d '\\032')";
    }
    char text[96];
    std::snprintf(text, sizeof text,
                  "does not look like text (a byte 0x%02x, which text never holds)",
                  static_cast<unsigned char>(c));
    return text;
}

}  // namespace kestrafin::cli
