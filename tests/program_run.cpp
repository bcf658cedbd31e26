/*
 * Reads files, splits the program's output into lines and fields, makes a long price export, and
 * checks printed oscillators against the library. Both checks parse the output with csvRows, turn
 * the last column but one back into floats, pass them to Kestrafin in one call and compare the
 * result with the last column bit for bit. One takes all rows as a single series, the other first
 * sorts them into a series for each key. Mismatches are recorded as failures of the test that
 * called, whatever the helper returns.
 */
#include "program_run.h"

#include <map>
#include <random>
#include <sstream>

#include "kestrafin.h"
#include "support/expect_bits.h"

namespace kestrafin::test {

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The newline that ends the text adds no row, while blank lines inside it are kept: "a\n\nb\n"
// gives three rows.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> rows;
    std::stringstream stream(text);
    for (std::string row; std::getline(stream, row);) {
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> fields(const std::string& row)
{
    std::vector<std::string> parts;
    std::stringstream stream(row);
    for (std::string part; std::getline(stream, part, ',');) {
        parts.push_back(part);
    }
    // getline yields nothing after a final comma, so the empty last field is added by hand:
    // "0,1.5," gives three parts, not two.
    if (!row.empty() && row.back() == ',') {
        parts.emplace_back();
    }
    return parts;
}

// Walks the text once, with quoted telling whether commas and newlines are data. A row is stored
// only at its newline, so a last line without one is dropped. A carriage return stays in its
// field.
std::vector<std::vector<std::string>> csvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row(1);
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            // Two quotes inside a quoted field stand for one, and the second is stepped over so
            // that it does not close the field.
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                row.back() += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                row.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.emplace_back();
        } else if (c == '\n') {
            rows.push_back(row);
            row.assign(1, "");
        } else {
            row.back() += c;
        }
    }
    return rows;
}

std::vector<float> expectTheWholeCallsBits(const std::string& out, std::int32_t period)
{
    const std::vector<std::vector<std::string>> rows = csvRows(out);
    std::vector<float> values;
    std::vector<std::string> printed;
    EXPECT_FALSE(rows.empty());
    for (std::size_t row = 1; row < rows.size(); ++row) {
        EXPECT_GE(rows[row].size(), 3u);
        // EXPECT_GE records the failure but goes on, and ASSERT cannot be used in a function that
        // returns a value. Leaving here keeps the index below from wrapping around on a short row.
        if (rows[row].size() < 3) {
            return values;
        }
        values.push_back(std::strtof(rows[row][rows[row].size() - 2].c_str(), nullptr));
        printed.push_back(rows[row].back());
    }
    std::vector<float> expected(values.size(), 0.0f);
    Kestrafin(values.data(), period, static_cast<std::int32_t>(values.size()), expected.data());
    for (std::size_t bar = 0; bar < printed.size(); ++bar) {
        // Warm-up bars must be printed as empty fields, whatever the library leaves in expected
        // for them.
        if (bar < KESTRAFIN_FIRST_OUTPUT_BAR) {
            EXPECT_EQ(printed[bar], "") << "bar " << bar;
        } else {
            EXPECT_SAME_BITS(std::strtof(printed[bar].c_str(), nullptr), expected[bar])
                << "bar " << bar;
        }
    }
    return values;
}

std::string fixture(const std::string& name)
{
    return std::string(KESTRAFIN_CLI_FIXTURES) + "/" + name;
}

// The seed is fixed, so repeated calls give the same prices, and a shorter export is the beginning
// of a longer one. Each bar's date text is appended to dates for the caller to compare.
std::string longExport(int bars, std::vector<std::string>& dates)
{
    std::mt19937 generator(20261223);
    std::uniform_int_distribution<int> step(-40, 40);
    std::string csv = "Date,Open,High,Low,Close,Adj Close,Volume\r\n";
    long cents = 10000;
    for (int bar = 0; bar < bars; ++bar) {
        const long open = cents;
        // The last 1000 of every 5000 bars take no step, which gives long runs of equal closes.
        if (bar % 5000 < 4000) {
            cents += step(generator);
        }
        if (bar % 7919 == 0) {
            cents += 5000;
        }
        cents = cents < 100 ? 100 : cents;
        // Works on whole cents, so no rounding enters: 12345 gives "123.", then 4, then 5.
        const auto price = [](long value) {
            std::string text = std::to_string(value / 100) + ".";
            text += char('0' + value / 10 % 10);
            text += char('0' + value % 10);
            return text;
        };
        char date[32];
        // Days stay within 1 to 28, so they exist in every month. Bar 20000 is 2000-02-06 03:20.
        std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", 2000 + bar / 200000,
                      1 + bar / 20000 % 10, 1 + bar / 600 % 28, bar / 60 % 10, bar % 60);
        dates.emplace_back(date);
        csv += dates.back() + "," + price(open) + "," + price(cents + 12) + "," +
               price(cents - 9 < 1 ? 1 : cents - 9) + "," + price(cents) + "," + price(cents) +
               "," + std::to_string(1000 + bar % 977) + "\r\n";
    }
    return csv;
}

std::size_t expectEachKeysCallsBits(const std::string& out, std::size_t keyColumn,
                                    std::int32_t period, bool skip)
{
    struct Key {
        std::vector<float> values;
        std::vector<std::string> printed;
    };
    // order and keys run in parallel: the key at an index of one has its series at the same index
    // of the other.
    std::vector<std::string> order;
    std::vector<Key> keys;
    const std::vector<std::vector<std::string>> rows = csvRows(out);
    for (std::size_t row = 1; row < rows.size(); ++row) {
        const std::vector<std::string>& fields = rows[row];
        const std::string key = keyColumn == ONE_SERIES ? "" : fields.at(keyColumn);
        EXPECT_GE(fields.size(), 3u);
        if (fields.size() < 3) {
            return 0;
        }
        const std::string& value = fields[fields.size() - 2];
        if (skip && value == "nan") {
            EXPECT_EQ(fields.back(), "") << "row " << row;
            continue;
        }
        if (std::find(order.begin(), order.end(), key) == order.end()) {
            order.push_back(key);
            keys.emplace_back();
        }
        // The reference is taken after any emplace_back, which may move the elements.
        Key& series = keys[static_cast<std::size_t>(std::find(order.begin(), order.end(), key) -
                                                    order.begin())];
        series.values.push_back(std::strtof(value.c_str(), nullptr));
        series.printed.push_back(fields.back());
    }
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const Key& key = keys[index];
        std::vector<float> expected(key.values.size(), 0.0f);
        Kestrafin(key.values.data(), period, static_cast<std::int32_t>(key.values.size()),
                  expected.data());
        for (std::size_t bar = 0; bar < key.printed.size(); ++bar) {
            if (bar < KESTRAFIN_FIRST_OUTPUT_BAR) {
                EXPECT_EQ(key.printed[bar], "") << order[index] << " bar " << bar;
            } else {
                EXPECT_SAME_BITS(std::strtof(key.printed[bar].c_str(), nullptr), expected[bar])
                    << order[index] << " bar " << bar;
            }
        }
    }
    return keys.size();
}

}  // namespace kestrafin::test
