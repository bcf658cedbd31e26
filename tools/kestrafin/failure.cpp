/*
 * Builds the text of messages: the place in the input, quoted cells and counted nouns are joined
 * into strings that callers throw in an InputError or pass to notice for standard error.
 */
#include "failure.h"

#include <cstdio>

namespace kestrafin::cli {

namespace {

// Longer cells are cut in messages: enough to recognise a value, not a whole line of binary.
constexpr std::size_t MESSAGE_TEXT_LIMIT = 60;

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
    for (const char c : cut ? text.substr(0, MESSAGE_TEXT_LIMIT) : text) {
        // A plain char may be signed: without the cast a UTF-8 byte such as 0xc3 would be
        // negative, count as below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + (cut ? "...'" : "'");
}

std::string plural(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace kestrafin::cli
