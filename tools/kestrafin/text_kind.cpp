/*
 * Tells text from known binary or wrongly encoded input by its first bytes alone. judgeOpening
 * compares them with a table of signatures and answers text, not text, or undecided while they
 * could still grow into a signature or a UTF-8 mark. A notText verdict carries the table's
 * wording, which notTextMessage turns into the message for the user. A UTF-8 mark counts as text,
 * and startsWithUtf8Bom finds it separately.
 */
#include "text_kind.h"

#include <cstring>
#include <string_view>

#include "failure.h"

namespace kestrafin::cli {

namespace {

struct Signature {
    // The sv literals keep embedded zero bytes in the length. Built from a plain C string, the
    // mark 00 00 FE FF would be empty and match every input.
    std::string_view bytes;
    const char* what;
    const char* undo;  // a command whose output is text, or nullptr
};

using namespace std::string_view_literals;

// Formats a price export is often found in by mistake, each by the bytes it always starts with.
const Signature SIGNATURES[] = {
    {"\x1f\x8b"sv, "is gzip-compressed data, not text: decompress it first", "zcat"},
    {"BZh"sv, "is bzip2-compressed data, not text: decompress it first", "bzcat"},
    {"\xfd"
     "7zXZ\0"sv,
     "is xz-compressed data, not text: decompress it first", "xzcat"},
    {"\x28\xb5\x2f\xfd"sv, "is zstd-compressed data, not text: decompress it first", "zstdcat"},
    {"PK\x03\x04"sv,
     "is a zip archive, not text (an .xlsx or .ods workbook is one): export the sheet as CSV",
     nullptr},
    {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv,
     "is an OLE document, not text (an .xls workbook is one): export the sheet as CSV", nullptr},
    {"7z\xbc\xaf\x27\x1c"sv, "is a 7z archive, not text", nullptr},
    {"PAR1"sv, "is a Parquet file, not text: export it as CSV", nullptr},
    {"%PDF-"sv, "is a PDF document, not text", nullptr},
    {"\xff\xfe\0\0"sv, "is UTF-32 text: convert it to UTF-8", "iconv -f UTF-32 -t UTF-8"},
    {"\0\0\xfe\xff"sv, "is UTF-32 text: convert it to UTF-8", "iconv -f UTF-32 -t UTF-8"},
    {"\xff\xfe"sv, "is UTF-16 text: convert it to UTF-8", "iconv -f UTF-16 -t UTF-8"},
    {"\xfe\xff"sv, "is UTF-16 text: convert it to UTF-8", "iconv -f UTF-16 -t UTF-8"},
};

constexpr std::string_view UTF8_BOM = "\xef\xbb\xbf"sv;

}  // namespace

// Eight bytes, the longest signature, always settle the verdict; empty input is needMore, or text
// when atEnd.
OpeningVerdict judgeOpening(const char* bytes, std::size_t size, bool atEnd)
{
    const std::string_view opening(bytes, size);
    // The longer UTF-32 marks begin with the UTF-16 ones, so they are tried first (listed so).
    for (const Signature& signature : SIGNATURES) {
        if (opening.size() >= signature.bytes.size()) {
            if (opening.substr(0, signature.bytes.size()) == signature.bytes) {
                return {Opening::notText, signature.what, signature.undo};
            }
        } else if (!atEnd && signature.bytes.substr(0, opening.size()) == opening) {
            // Stops before shorter signatures are tried: FF FE alone may still become UTF-32,
            // while FF FE 41, or FF FE at the end, goes on to match UTF-16.
            return {Opening::needMore, nullptr, nullptr};
        }
    }
    if (!atEnd && opening.size() < UTF8_BOM.size() &&
        UTF8_BOM.substr(0, opening.size()) == opening) {
        return {Opening::needMore, nullptr, nullptr};
    }
    return {Opening::text, nullptr, nullptr};
}

// Needs a notText verdict, since what is null in the others.
std::string notTextMessage(const OpeningVerdict& verdict, const InputName& name)
{
    std::string what = verdict.what;
    if (verdict.undo != nullptr) {
        what += name.standardInput()
                    ? std::string(" (... | ") + verdict.undo + " | kestrafin ...)"
                    : std::string(" (") + verdict.undo + " " + name.text() + " | kestrafin ...)";
    }
    return name.at(0, what);
}

bool startsWithUtf8Bom(const char* bytes, std::size_t size)
{
    // substr clamps to the size, so shorter input simply compares unequal.
    return std::string_view(bytes, size).substr(0, UTF8_BOM.size()) == UTF8_BOM;
}

}  // namespace kestrafin::cli
