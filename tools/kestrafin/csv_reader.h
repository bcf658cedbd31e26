#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "byte_classes.h"
#include "failure.h"

namespace kestrafin::cli {

// Where a reader's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to capacity bytes into into and returns how many: fewer when fewer have arrived
    // (a pipe), 0 only at the end of the input. Throws InputError when the input cannot be read.
    virtual std::size_t read(char* into, std::size_t capacity) = 0;
};

// One record of a CSV input. The views stay valid until the reader's next call.
struct Record {
    // Each field's text, quotes removed, "" made ": the first fieldsKept of them (see
    // CsvReader::keepFields), so that a row of millions of separators costs no more than its
    // bytes.
    std::vector<std::string_view> fields;
    std::size_t fieldCount = 0;  // how many fields the record has, kept or not
    std::string_view text;       // the record as written, without its line end
    std::uint64_t line = 0;      // the line it starts on, counting from 1
    // No field holds a quote, a control byte other than a tab (line breaks among them) or the
    // separator: each is its text as written, and the record its fields joined by it.
    bool plain = false;
};

// Reads CSV as RFC 4180 has it and as spreadsheets export it, a record at a time. Its input is
// read ahead into one buffer (FIRST_BUFFER_BYTES unless told), which grows only for a record
// longer than itself, up to MAX_RECORD_BYTES: memory does not grow with the input. The rules:
// - fields are separated by one separator character, records by CRLF, LF or CR;
// - a field may be enclosed in double quotes, and then holds separators, line breaks and quotes
//   written twice; spaces between a separator and an opening quote, or between a closing quote
//   and the next separator, are not part of the field;
// - a UTF-8 byte-order mark at the start is skipped (and a second, as a file saved twice
//   over has); a known binary format at the start, a NUL
//   or other control byte (other than tab) is an error, not text;
// - a line that is empty or holds only spaces (and tabs, when tab is not the separator) is not a
//   record: it is skipped and counted, unless blankLinesAreEmptyRecords() was called, after
//   which a blank line between two records is a record of one empty field. Blank lines after the
//   last record are skipped either way, so a pending blank line is decided only when the next
//   record, or the end of the input, arrives.
// Anything else is an error, reported as InputError "name:line: what": a quote inside an
// unquoted field, text after a closing quote, a quoted field never closed, a record longer than
// MAX_RECORD_BYTES.
class CsvReader {
public:
    // A record beyond this is taken for an unclosed quote rather than held in memory.
    static constexpr std::size_t MAX_RECORD_BYTES = std::size_t{64} << 20;
    // Fields of a record kept until keepFields says otherwise: a header wider than this is no
    // price export, and 40 bytes a field keep it within 40 MiB.
    static constexpr std::size_t FIRST_FIELDS_KEPT = std::size_t{1} << 20;
    // The block read at first; it grows only for a record longer than itself.
    static constexpr std::size_t FIRST_BUFFER_BYTES = std::size_t{1} << 20;

    // bufferBytes, the first block, is smaller only in tests of a record growing the buffer.
    CsvReader(ByteSource& source, char separator, InputName name,
              std::size_t bufferBytes = FIRST_BUFFER_BYTES);

    // The next record into record; false at the end of the input.
    bool next(Record& record) { return take(record, true) == Taken::record; }

    // The next records, as next gives them, into records[0 ..], at most most of them, and how
    // many: 0 only at the end of the input. Input is read only for the first: the batch ends
    // where the bytes read so far end, so a feed's rows are never held back for later ones.
    // Every view stays valid until the next call. An error found after the first record is
    // thrown by the next call, so that the records before it are taken first.
    std::size_t nextBatch(Record* records, std::size_t most);

    // From here on only the first count fields of a record are kept; the rest are counted.
    void keepFields(std::size_t count) { fieldsKept_ = count; }

    // From here on a blank line followed by a record is read as a record of one empty field
    // (line set, text empty), not skipped. For an input of one field a row, where skipping the
    // line would move every later value one row earlier.
    void blankLinesAreEmptyRecords() { blankLinesAreRecords_ = true; }

    // Blank lines skipped so far that had a record after them, and the first of them (0: none).
    std::uint64_t blankLinesSkipped() const { return blankLinesSkipped_; }
    std::uint64_t firstBlankLineSkipped() const { return firstBlankLineSkipped_; }

private:
    struct Span {
        Span(std::size_t first, std::size_t last, bool doubled)
            : begin(first), end(last), doubledQuotes(doubled)
        {
        }
        std::size_t begin;  // offsets from the record's first byte
        std::size_t end;
        bool doubledQuotes;
    };
    enum class Scan { complete, needMore };
    // What take found: a record, the end of the input, or the end of the bytes read so far.
    enum class Taken { record, end, needBytes };
    // Where a scan that needed more bytes stopped.
    enum class Phase : std::uint8_t {
        fieldStart,  // spaces that may come before an opening quote
        quoted,      // inside a quoted field
        afterQuote,  // spaces after a closing quote
        unquoted,    // an unquoted field
    };

    // The next record into record; with mayRead false, needBytes (and nothing changed but the
    // scan's progress) where taking it would read more input.
    Taken take(Record& record, bool mayRead);
    Scan scan(std::size_t& recordEnd, std::size_t& next);
    bool scanPlain(std::size_t& recordEnd, std::size_t& next);
    std::size_t takeClassified(Record* records, std::size_t most);
    void restartScan();
    void makeRecord(Record& record, std::size_t recordEnd);
    bool readMore();
    void checkOpening();
    void addSpan(std::size_t begin, std::size_t end, bool doubledQuotes);
    [[noreturn]] void fail(std::uint64_t line, const std::string& what) const;

    ByteSource& source_;
    char separator_;
    InputName name_;
    std::size_t fieldsKept_ = FIRST_FIELDS_KEPT;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // the first byte not yet taken
    std::size_t end_ = 0;    // one past the last byte read
    bool atEnd_ = false;
    bool openingChecked_ = false;
    bool lineFeedMayFollow_ = false;  // the last record ended in CR at the end of the bytes read
    std::uint64_t line_ = 1;
    std::uint64_t blankLinesSkipped_ = 0;
    std::uint64_t firstBlankLineSkipped_ = 0;
    std::uint64_t blankLinesPending_ = 0;
    std::uint64_t firstBlankLinePending_ = 0;
    bool blankLinesAreRecords_ = false;
    // A record scanned but not yet taken: it waits while the blank lines before it are given
    // as empty records.
    bool recordReady_ = false;
    bool readyIsBlank_ = false;
    std::size_t readyEnd_ = 0;
    std::size_t readyNext_ = 0;
    // What each byte value is to the scanner outside quotes; see csv_reader.cpp.
    std::array<std::uint8_t, 256> kind_{};
    // The scan of the record at begin_, kept across reads; offsets are from begin_, which a
    // read may move.
    Phase phase_ = Phase::fieldStart;
    std::size_t scanAt_ = 0;        // the next byte to scan
    std::size_t fieldStart_ = 0;    // the first byte of the field being scanned
    std::size_t contentBegin_ = 0;  // after the opening quote of a quoted field
    bool doubledQuotes_ = false;    // the quoted field holds a quote written twice
    std::uint64_t quoteOpensOn_ = 0;
    std::uint64_t linesInside_ = 0;  // line breaks inside quoted fields so far
    std::vector<Span> spans_;        // of the first fieldsKept_ fields
    // A plain record's fields (see scanPlain), used instead of spans_ when plain_ is set: the
    // offset of each field's end (its separator or the line end) from the record's first byte.
    static constexpr std::size_t PLAIN_FIELDS = 64;
    std::array<std::uint32_t, PLAIN_FIELDS> plainEnds_{};
    bool plain_ = false;
    // The classes of the last whole chunk scanPlain classified, the CHUNK_BYTES from buffer
    // offset classifiedFrom_, kept so that the short records after the first that it holds are
    // not classified again; forgotten when a read moves the bytes.
    static constexpr std::size_t NOTHING_CLASSIFIED = std::numeric_limits<std::size_t>::max();
    ChunkClasses classified_;
    std::size_t classifiedFrom_ = NOTHING_CLASSIFIED;
    // The last record scanPlain read ends before another line feed of its chunk: the records
    // after it may be taken by takeClassified.
    bool moreInClassified_ = false;
    std::size_t fieldCount_ = 0;
    bool anyDoubledQuotes_ = false;
    // The last record's fields that held doubled quotes, undoubled: valid until the next one.
    std::string unquoted_;
    bool usedUnquoted_ = false;
    // An error after the first record of a batch, for the next call.
    std::exception_ptr pendingError_;
};

}  // namespace kestrafin::cli
