#include "failure.h"

#include <cstdio>

namespace kestrafin::cli {

namespace {

// Longer cells are cut in messages: enough to recognise a value, not a whole line of binary.
constexpr std::size_t MESSAGE_TEXT_LIMIT = 60;

// Characters a message escapes because they would not show: a byte-order mark (a file joined
// onto another keeps its own), a zero-width space and a no-break space.
constexpr unsigned BYTE_ORDER_MARK = 0xfeff;
constexpr unsigned ZERO_WIDTH_SPACE = 0x200b;
constexpr unsigned NO_BREAK_SPACE = 0xa0;

bool continuation(std::string_view text, std::size_t at, unsigned low = 0x80, unsigned high = 0xbf)
{
    if (at >= text.size()) {
        return false;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    return byte >= low && byte <= high;
}

// The bytes of the UTF-8 character at text[at], or 0 where none begins there (a stray
// continuation byte, an overlong or surrogate form, a sequence cut short).
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        return 1;
    }
    if (byte >= 0xc2 && byte <= 0xdf) {
        return continuation(text, at + 1) ? 2 : 0;
    }
    if (byte >= 0xe0 && byte <= 0xef) {
        const unsigned low = byte == 0xe0 ? 0xa0 : 0x80;
        const unsigned high = byte == 0xed ? 0x9f : 0xbf;
        return continuation(text, at + 1, low, high) && continuation(text, at + 2) ? 3 : 0;
    }
    if (byte >= 0xf0 && byte <= 0xf4) {
        const unsigned low = byte == 0xf0 ? 0x90 : 0x80;
        const unsigned high = byte == 0xf4 ? 0x8f : 0xbf;
        return continuation(text, at + 1, low, high) && continuation(text, at + 2) &&
                       continuation(text, at + 3)
                   ? 4
                   : 0;
    }
    return 0;
}

}  // namespace

InputName::InputName(const std::string& path)
    : text_(path == "-" ? "<stdin>" : path), standardInput_(path == "-")
{
}

std::string InputName::at(std::uint64_t line, const std::string& what) const
{
    return (line > 0 ? where(line) : text_) + ": " + what;
}

void notice(const std::string& line)
{
    // Joined first so that a single fwrite carries the whole line and no other stdio output of the
    // process lands inside it.
    const std::string whole = "kestrafin: " + line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

std::string quotedForMessage(std::string_view text)
{
    std::string quoted = "'";
    const bool cut = text.size() > MESSAGE_TEXT_LIMIT;
    const std::string_view shown = cut ? text.substr(0, MESSAGE_TEXT_LIMIT) : text;
    const auto escape = [&quoted](const char* format, unsigned value) {
        char escaped[12];
        std::snprintf(escaped, sizeof escaped, format, value);
        quoted += escaped;
    };
    for (std::size_t at = 0; at < shown.size();) {
        const auto byte = static_cast<unsigned char>(shown[at]);
        const std::size_t length = utf8Length(shown, at);
        if (byte < 0x20 || byte == 0x7f || length == 0) {
            escape("\\x%02x", byte);  // a control byte, or a byte of no UTF-8 character
            ++at;
            continue;
        }
        const unsigned point =
            length == 3 ? ((byte & 0x0fU) << 12) |
                              ((static_cast<unsigned char>(shown[at + 1]) & 0x3fU) << 6) |
                              (static_cast<unsigned char>(shown[at + 2]) & 0x3fU)
                        : 0;
        if (point == BYTE_ORDER_MARK || point == ZERO_WIDTH_SPACE ||
            (length == 2 && byte == 0xc2 && static_cast<unsigned char>(shown[at + 1]) == 0xa0)) {
            escape("\\u%04x", length == 2 ? NO_BREAK_SPACE : point);  // invisible in a message
        } else {
            quoted.append(shown.substr(at, length));
        }
        at += length;
    }
    return quoted + (cut ? "...'" : "'");
}

std::string plural(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace kestrafin::cli
