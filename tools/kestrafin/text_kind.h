#pragma once

#include <cstddef>
#include <string>

namespace kestrafin::cli {

// What the first bytes of an input say it is, before it is read as text.
enum class Opening {
    text,      // nothing known that is not text; a UTF-8 byte-order mark is skipped by the caller
    needMore,  // the bytes so far begin a known signature: read more before deciding
    notText,   // a known binary format; the verdict's what names it
};

struct OpeningVerdict {
    Opening opening = Opening::text;
    const char* what;  // for notText: "is gzip-compressed data, ...", said of the input
    const char* undo;  // for notText: a command that turns it into text, or nullptr
};

class InputName;

// The whole message for an input that is not text: what it is, and what reads it.
std::string notTextMessage(const OpeningVerdict& verdict, const InputName& name);

// The verdict on the first size bytes of an input; atEnd when there are no more.
OpeningVerdict judgeOpening(const char* bytes, std::size_t size, bool atEnd);

// Bytes of the UTF-8 byte-order mark, EF BB BF.
constexpr std::size_t UTF8_BOM_BYTES = 3;
bool startsWithUtf8Bom(const char* bytes, std::size_t size);

}  // namespace kestrafin::cli
