// The program's CSV reader against the cases of RFC 4180 and of spreadsheet exports, each input
// read whole and again a byte at a time (as a slow pipe delivers it), into the usual buffer and
// into one of a few bytes that every record outgrows, with the same records.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_classes.h"
#include "csv_reader.h"
#include "failure.h"

namespace kestrafin::test {
namespace {

using cli::ByteSource;
using cli::CsvReader;
using cli::InputError;
using cli::Record;

// Gives its text in reads of at most step bytes.
class TextSource : public ByteSource {
public:
    TextSource(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
    std::size_t read(char* into, std::size_t capacity) override
    {
        const std::size_t count = std::min({capacity, step_, text_.size() - at_});
        std::memcpy(into, text_.data() + at_, count);
        at_ += count;
        return count;
    }

private:
    std::string text_;
    std::size_t step_;
    std::size_t at_ = 0;
};

struct Expected {
    std::uint64_t line;
    std::vector<std::string> fields;
};

struct ReaderCase {
    const char* why;
    std::string input;
    char separator;
    std::vector<Expected> records;
    std::string error;  // the message, when the input is refused after those records
};

using namespace std::string_literals;

const ReaderCase CASES[] = {
    {"records end in CRLF",
     "aaa,bbb,ccc\r\nzzz,yyy,xxx\r\n",
     ',',
     {{1, {"aaa", "bbb", "ccc"}}, {2, {"zzz", "yyy", "xxx"}}},
     ""},
    {"the last record needs no line end",
     "aaa,bbb\nzzz,yyy",
     ',',
     {{1, {"aaa", "bbb"}}, {2, {"zzz", "yyy"}}},
     ""},
    {"fields may be quoted", "\"aaa\",\"bbb\",ccc\n", ',', {{1, {"aaa", "bbb", "ccc"}}}, ""},
    {"a quoted field holds separators and line breaks; lines are counted through it",
     "\"a,b\",\"c\r\nd\",\"e\nf\"\nnext,x\n",
     ',',
     {{1, {"a,b", "c\r\nd", "e\nf"}}, {4, {"next", "x"}}},
     ""},
    {"a quote inside a quoted field is written twice",
     "\"a\"\"b\",\"\"\"\"\n",
     ',',
     {{1, {"a\"b", "\""}}},
     ""},
    {"empty fields, quoted or not", "a,,\"\",\n", ',', {{1, {"a", "", "", ""}}}, ""},
    {"a quoted empty field is a record, a blank line is not",
     "\"\"\n\n  \n1\n",
     ',',
     {{1, {""}}, {4, {"1"}}},
     ""},
    {"CR alone ends a record, as old exports write",
     "a\rb\r\rc",
     ',',
     {{1, {"a"}}, {2, {"b"}}, {4, {"c"}}},
     ""},
    {"a UTF-8 byte-order mark is not part of the first field",
     "\xef\xbb\xbf"
     "Close,x\n1,2\n",
     ',',
     {{1, {"Close", "x"}}, {2, {"1", "2"}}},
     ""},
    {"spaces around a quoted field are not part of it; in an unquoted one they are",
     "  \"a\"  , b ,\"c\"\n",
     ',',
     {{1, {"a", " b ", "c"}}},
     ""},
    {"semicolons separate, commas are text",
     "a;\"b;c\";1,5\n",
     ';',
     {{1, {"a", "b;c", "1,5"}}},
     ""},
    {"tabs separate, and a line of tabs is a record of empty fields",
     "a\t b\n\t\n",
     '\t',
     {{1, {"a", " b"}}, {2, {"", ""}}},
     ""},
    {"a quote never closed is named at the line it opens on",
     "a\n\"b\nc\nd\n",
     ',',
     {{1, {"a"}}},
     "in:2: field 1 opens a quote that is never closed"},
    {"a quote inside an unquoted field",
     "a,b\"c\n",
     ',',
     {},
     "in:1: field 2 has a quote inside it but does not start with one"},
    {"text after a closing quote",
     "x\n\"a\"b,c\n",
     ',',
     {{1, {"x"}}},
     "in:2: field 1 has text after its closing quote"},
    {"a NUL byte is not text", "a\nb\0c\n"s, ',', {{1, {"a"}}}, "in:2: does not look like text"},
    // Records longer than a chunk of the plain scan (64 bytes), which whole reads take.
    {"long plain records: fields across chunks, a CRLF split between two chunks",
     "2005-01-03,1.5,22.25,333.125," + std::string(50, '4') + "\n" + std::string(62, 'p') +
         ",\r\n,x,,,y\n",
     ',',
     {{1, {"2005-01-03", "1.5", "22.25", "333.125", std::string(50, '4')}},
      {2, {std::string(62, 'p'), ""}},
      {3, {"", "x", "", "", "y"}}},
     ""},
    {"a CR inside a long record ends it, as the full reader has it",
     std::string(70, 'a') + ",bbbbbbbbbb\rcccccccccc,dd\n",
     ',',
     {{1, {std::string(70, 'a'), "bbbbbbbbbb"}}, {2, {"cccccccccc", "dd"}}},
     ""},
    {"a tab is text unless it separates; a quote after the first chunk",
     "aaaaaaaa\tbbbbbbbbbb,ccc\n" + std::string(70, 'x') + ",\"q\"\n",
     ',',
     {{1, {"aaaaaaaa\tbbbbbbbbbb", "ccc"}}, {2, {std::string(70, 'x'), "q"}}},
     ""},
    {"more fields than the plain scan holds (64)",
     "a" + std::string(69, ',') + "\nb\n",
     ',',
     {{1,
       [] {
           std::vector<std::string> fields(70);
           fields[0] = "a";
           return fields;
       }()},
      {2, {"b"}}},
     ""},
    {"a control byte after the first chunk",
     "ok\n" + std::string(70, 'x') + "\x01,y\n",
     ',',
     {{1, {"ok"}}},
     "in:2: does not look like text"},
    {"gzip is named",
     "\x1f\x8b\x08\x00\x00\x00\x00\x00"s,
     ',',
     {},
     "in: is gzip-compressed data, not text"},
    {"UTF-16 is named",
     "\xff\xfe"
     "c\0l\0"s,
     ',',
     {},
     "in: is UTF-16 text"},
};

std::string describe(const std::vector<std::string>& fields)
{
    std::string text;
    for (const std::string& field : fields) {
        text += "[" + field + "]";
    }
    return text;
}

// Inputs of one field a row, read after blankLinesAreEmptyRecords().
const ReaderCase EMPTY_RECORD_CASES[] = {
    {"a blank line before a record is an empty record; blank lines at the end are padding",
     "1\n\n  \n2\n\n \n",
     ',',
     {{1, {"1"}}, {2, {""}}, {3, {""}}, {4, {"2"}}},
     ""},
    {"CR line ends, and no line end after the last record",
     "1\r\r2\r\n\r\n3",
     ',',
     {{1, {"1"}}, {2, {""}}, {3, {"2"}}, {4, {""}}, {5, {"3"}}},
     ""},
    {"only blank lines are no records", "\n \n\n", ',', {}, ""},
};

// Reads every record of reader into read, a record at a time (batch 0) or in batches of at most
// batch records, each kept until its batch is whole; returns the error that ended the reading.
// A record said to be plain is its fields as written, joined by the separator, and none of them
// holds a quote, a control byte other than a tab (line breaks among them) or the separator.
void expectPlainHolds(const Record& record, char separator)
{
    if (!record.plain) {
        return;
    }
    std::string joined;
    for (const std::string_view field : record.fields) {
        for (const char c : field) {
            EXPECT_TRUE(c != '"' && c != separator &&
                        (static_cast<unsigned char>(c) >= 0x20 || c == '\t'))
                << "record on line " << record.line;
        }
        joined += std::string(field) + separator;
    }
    joined.pop_back();
    EXPECT_EQ(joined, record.text);
}

std::string readAll(CsvReader& reader, std::size_t batch, std::vector<Expected>& read,
                    char separator)
{
    const auto keep = [&read, separator](const Record& record) {
        expectPlainHolds(record, separator);
        read.push_back(
            {record.line, std::vector<std::string>(record.fields.begin(), record.fields.end())});
    };
    try {
        if (batch == 0) {
            for (Record record; reader.next(record);) {
                keep(record);
            }
            return "";
        }
        std::vector<Record> records(batch);
        for (std::size_t taken; (taken = reader.nextBatch(records.data(), batch)) > 0;) {
            std::for_each(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(taken),
                          keep);
        }
    } catch (const InputError& failure) {
        return failure.what();
    }
    return "";
}

void expectReads(const ReaderCase& row, bool blankLinesAreRecords)
{
    for (const std::size_t step : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}}) {
        for (const std::size_t batch : {std::size_t{0}, std::size_t{3}}) {
            // Reads of 3 bytes into a buffer of 4 grow it while a record is half scanned.
            const std::size_t bufferBytes = step == 3 ? 4 : CsvReader::FIRST_BUFFER_BYTES;
            SCOPED_TRACE(std::string(row.why) +
                         (step == 1   ? ", a byte at a time"
                          : step == 3 ? ", 3 bytes at a time into 4"
                                      : ", whole") +
                         (batch == 0 ? "" : ", in batches"));
            TextSource source(row.input, step);
            CsvReader reader(source, row.separator, cli::InputName("in"), bufferBytes);
            if (blankLinesAreRecords) {
                reader.blankLinesAreEmptyRecords();
            }
            std::vector<Expected> read;
            const std::string error = readAll(reader, batch, read, row.separator);
            ASSERT_EQ(read.size(), row.records.size());
            for (std::size_t at = 0; at < read.size(); ++at) {
                EXPECT_EQ(read[at].line, row.records[at].line) << "record " << at;
                EXPECT_EQ(describe(read[at].fields), describe(row.records[at].fields))
                    << "record " << at;
            }
            if (row.error.empty()) {
                EXPECT_EQ(error, "");
            } else {
                EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
            }
        }
    }
}

TEST(CsvReader, ReadsEveryCaseAlikeWholeAndAByteAtATime)
{
    for (const ReaderCase& row : CASES) {
        expectReads(row, false);
    }
    for (const ReaderCase& row : EMPTY_RECORD_CASES) {
        expectReads(row, true);
    }
}

TEST(CsvReader, ReadsManyRecordsAcrossRefillsAndRefusesOneBeyondItsLimit)
{
    // Far more input than the first buffer, in many records: each is read once, in order.
    std::string many;
    for (int row = 0; row < 200000; ++row) {
        many += "\"row " + std::to_string(row) + "\",x\n";
    }
    TextSource source(many, 4093);
    CsvReader reader(source, ',', cli::InputName("in"));
    Record record;
    for (int row = 0; row < 200000; ++row) {
        ASSERT_TRUE(reader.next(record));
        ASSERT_EQ(record.fields[0], "row " + std::to_string(row));
        ASSERT_EQ(record.line, static_cast<std::uint64_t>(row + 1));
    }
    EXPECT_FALSE(reader.next(record));

    // A quote opened and never closed in a long input is refused at the limit, not held whole.
    TextSource unclosed("a\n\"" + std::string(CsvReader::MAX_RECORD_BYTES + 16, 'x'), 1 << 20);
    CsvReader limited(unclosed, ',', cli::InputName("in"));
    ASSERT_TRUE(limited.next(record));
    try {
        limited.next(record);
        ADD_FAILURE() << "no error";
    } catch (const InputError& failure) {
        EXPECT_NE(std::string(failure.what()).find("in:2: a record of more than 64 MiB"),
                  std::string::npos)
            << failure.what();
    }
}

TEST(CsvReader, ReadsShortRecordsAlikeHoweverTheReadsFallOnThem)
{
    // Records of 2 to 14 bytes, many to a 64-byte chunk, with now and then a quoted one, a CRLF
    // line end, an empty field, a leading space, a third field, blank lines before one, read in
    // pieces that fall anywhere in them, into a buffer that moves its bytes and grows, one at a
    // time and in batches: each record's fields and line as written.
    std::string input;
    std::vector<Expected> expected;
    std::uint64_t line = 1;
    for (int row = 0; row < 20000; ++row) {
        if (row % 37 == 0) {
            input += row % 2 == 0 ? "\n" : "\t \n";  // blank lines, skipped
            ++line;
        }
        const std::string price = (row % 23 == 0 ? " " : "") + std::to_string(100 + row % 7) + "." +
                                  std::to_string(row % 97);
        const std::string name = std::string(static_cast<std::size_t>(row % 5), 'k');
        std::vector<std::string> fields = {price, name};
        if (row % 89 == 0) {
            input += "\"" + price + "\"," + name;
        } else {
            input += price + "," + name;
        }
        if (row % 43 == 0) {
            input += ",x";  // more fields than the records before it had room for
            fields.emplace_back("x");
        }
        input += row % 31 == 0 ? "\r\n" : "\n";
        expected.push_back({line++, fields});
    }
    for (const std::size_t step : {std::size_t{1} << 20, std::size_t{61}, std::size_t{4093}}) {
        for (const std::size_t bufferBytes : {std::size_t{64}, CsvReader::FIRST_BUFFER_BYTES}) {
            for (const std::size_t batch : {std::size_t{0}, std::size_t{7}, std::size_t{1024}}) {
                SCOPED_TRACE(testing::Message() << "reads of " << step << " bytes into a buffer of "
                                                << bufferBytes << ", batches of " << batch);
                TextSource source(input, step);
                CsvReader reader(source, ',', cli::InputName("in"), bufferBytes);
                std::vector<Expected> read;
                ASSERT_EQ(readAll(reader, batch, read, ','), "");
                ASSERT_EQ(read.size(), expected.size());
                for (std::size_t row = 0; row < expected.size(); ++row) {
                    ASSERT_EQ(read[row].line, expected[row].line) << "record " << row;
                    ASSERT_EQ(read[row].fields, expected[row].fields) << "record " << row;
                }
            }
        }
    }
}

TEST(CsvReader, TellsPlainRecordsFromOthers)
{
    struct PlainCase {
        const char* why;
        std::string input;  // a header and one record
        char separator;
        bool plain;
    };
    const PlainCase cases[] = {
        {"fields of text and numbers", "Date,Close\n2020-01-02,1.5\n", ',', true},
        {"a CRLF line end", "Date,Close\r\n2020-01-02,1.5\r\n", ',', true},
        {"a comma inside a field read with ;", "Name;Close\na,b;1.5\n", ';', true},
        {"a quoted field", "Name,Close\n\"a\",1.5\n", ',', false},
        {"a tab inside a field read with ,", "Name,Close\na\tb,1.5\n", ',', true},
        {"a carriage return inside a quoted field", "Name,Close\n\"a\rb\",1.5\n", ',', false},
    };
    for (const PlainCase& row : cases) {
        SCOPED_TRACE(row.why);
        TextSource source(row.input, std::size_t{1} << 20);
        CsvReader reader(source, row.separator, cli::InputName("in"));
        Record record;
        ASSERT_TRUE(reader.next(record));
        ASSERT_TRUE(reader.next(record));
        EXPECT_EQ(record.plain, row.plain);
        expectPlainHolds(record, row.separator);
    }
}

TEST(CsvReader, ClassifiesEveryByteAlikeAChunkAndOneAtATime)
{
    // Every byte value at every place of a chunk, against each separator.
    for (const char separator : {',', ';', '\t'}) {
        for (int value = 0; value < 256; ++value) {
            for (std::size_t place = 0; place < cli::CHUNK_BYTES; ++place) {
                char chunk[cli::CHUNK_BYTES];
                std::memset(chunk, 'a', sizeof chunk);
                chunk[place] = static_cast<char>(value);
                const cli::ChunkClasses many = cli::classifyChunk(chunk, separator);
                const cli::ChunkClasses one = cli::classifyBytes(chunk, sizeof chunk, separator);
                ASSERT_EQ(many.separators, one.separators) << value << " at " << place;
                ASSERT_EQ(many.lineFeeds, one.lineFeeds) << value << " at " << place;
                ASSERT_EQ(many.carriageReturns, one.carriageReturns) << value << " at " << place;
                ASSERT_EQ(many.unusual, one.unusual) << value << " at " << place;
            }
        }
    }
}

}  // namespace
}  // namespace kestrafin::test
