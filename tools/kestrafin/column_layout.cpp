#include "column_layout.h"

#include "ascii_text.h"
#include "failure.h"
#include "number_cell.h"

namespace kestrafin::cli {

namespace {

// The column names passed through unless --no-key or --key says otherwise.
const char* const DEFAULT_KEY_NAMES[] = {"date", "time", "datetime", "timestamp"};

// The column read when none is named.
const char* const DEFAULT_COLUMN = "close";

// Header names listed in a message before it is cut.
constexpr std::size_t NAMES_LISTED = 12;

// Both sides are trimmed, so a header cell " Close" matches "close", and stray spaces in the
// option's value do no harm.
bool sameName(std::string_view header, std::string_view wanted)
{
    return equalIgnoringAsciiCase(trimmed(header), trimmed(wanted));
}

// The semicolon is shown in quotes because a shell would end the command at a bare one.
const char* separatorOption(char separator)
{
    switch (separator) {
    case ';': return "--separator ';'";
    case '\t': return "--separator tab";
    default: return "--separator ,";
    }
}

const char* separatorName(char separator)
{
    switch (separator) {
    case ';': return "semicolons";
    case '\t': return "tabs";
    default: return "commas";
    }
}

class Chooser {
public:
    Chooser(const Options& options, const Record& first, const InputName& source)
        : options_(options), first_(first), source_(source)
    {
    }

    ColumnLayout choose()
    {
        // Indexes worked out from a row whose fields were not all kept would miss its later
        // columns, so this test comes before the fields are looked at.
        if (first_.fieldCount > first_.fields.size()) {
            fail("the first row has more than " + std::to_string(first_.fields.size()) +
                 " fields, too many for a header or a row of prices");
        }
        if (options_.noHeader) {
            return withoutHeader(false);
        }
        // A lone field that reads as a number or a missing value is taken as the first bar:
        // "49.81" is data, while "close" is malformed as a number and goes on as a header. Rows of
        // several fields get no such guess; withHeader() refuses them if they are all numbers.
        if (first_.fields.size() == 1 &&
            readCell(first_.fields[0], options_.decimalComma).kind != CellKind::malformed) {
            return withoutHeader(true);
        }
        return withHeader();
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw InputError(source_.at(first_.line, what));
    }

    // The choice must be by position: a number of 0 would wrap around in the subtraction, so
    // callers test for a name first. They also set firstIsHeader beforehand, since the message
    // reads it.
    std::size_t byNumber(const ColumnChoice& choice, const char* option) const
    {
        // With three columns, position 3 gives index 2 and position 4 fails.
        if (choice.number > first_.fields.size()) {
            const std::size_t fields = first_.fields.size();
            fail(std::string(option) + " " + std::to_string(choice.number) + ": the " +
                 (layout_.firstIsHeader ? "header" : "first row") + " has only " +
                 plural(fields, "column", "columns"));
        }
        return choice.number - 1;
    }

    ColumnLayout withoutHeader(bool guessed)
    {
        layout_.firstIsHeader = false;
        layout_.fields = first_.fields.size();
        layout_.oneNumberALine = layout_.fields == 1;
        const auto noNames = [&](const ColumnChoice& choice, const char* option) {
            if (!choice.byNumber()) {
                fail(guessed ? "no header row, so there is no column '" + choice.name +
                                   "' to choose (this line is a number)"
                             : std::string(option) + " '" + choice.name +
                                   "' needs a header; with --no-header choose by number");
            }
        };
        if (options_.column) {
            noNames(*options_.column, "--column");
            layout_.value = byNumber(*options_.column, "--column-number");
        } else if (layout_.fields == 1) {
            layout_.value = 0;
        } else {
            fail("the first row has " + std::to_string(layout_.fields) +
                 " fields: choose the series column with --column-number");
        }
        if (!layout_.oneNumberALine) {
            layout_.valueName = "column " + std::to_string(layout_.value + 1);
        }
        for (const ColumnChoice& key : options_.keys) {
            noNames(key, "--key");
            layout_.keys.push_back(byNumber(key, "--key-number"));
            layout_.keyNames.push_back("column" + std::to_string(key.number));
        }
        if (options_.by) {
            noNames(*options_.by, "--by");
            setBy(byNumber(*options_.by, "--by-number"),
                  "column" + std::to_string(options_.by->number));
        }
        for (const ColumnChoice& order : options_.order) {
            noNames(order, "--order");
            addOrder(byNumber(order, "--order-number"), "column " + std::to_string(order.number));
        }
        return layout_;
    }

    void addOrder(std::size_t index, std::string name)
    {
        if (index == layout_.value) {
            fail(name + " of --order is the series column itself");
        }
        if (layout_.byKey && index == layout_.by) {
            fail(name + " of --order is the key column of --by");
        }
        for (const std::size_t earlier : layout_.order) {
            if (earlier == index) {
                fail(name + " is given twice to --order");
            }
        }
        layout_.orderGiven = true;
        layout_.order.push_back(index);
        layout_.orderNames.push_back(std::move(name));
    }

    // Call this after layout_.value and layout_.keys are final: it compares index with the first
    // and searches the second.
    void setBy(std::size_t index, std::string name)
    {
        if (index == layout_.value) {
            fail(std::string("the key column of ") +
                 (options_.by->byNumber() ? "--by-number" : "--by") +
                 " is the series column itself");
        }
        layout_.byKey = true;
        layout_.by = index;
        layout_.byName = std::move(name);
        // With keys {0, 1} and index 1, byIsPassed becomes true. The column is not added to keys
        // in either case.
        for (const std::size_t key : layout_.keys) {
            layout_.byIsPassed = layout_.byIsPassed || key == index;
        }
    }

    // Returns every match, not just the first, so that oneNamed() can tell an absent name from an
    // ambiguous one.
    std::vector<std::size_t> named(const std::string& name) const
    {
        std::vector<std::size_t> found;
        for (std::size_t index = 0; index < first_.fields.size(); ++index) {
            if (sameName(first_.fields[index], name)) {
                found.push_back(index);
            }
        }
        return found;
    }

    std::string headerNames() const
    {
        std::string names;
        for (std::size_t index = 0; index < first_.fields.size() && index < NAMES_LISTED; ++index) {
            names += (index == 0 ? "" : ", ") + quotedForMessage(first_.fields[index]);
        }
        return names + (first_.fields.size() > NAMES_LISTED ? ", ..." : "");
    }

    // The hint for a header that is one field holding another separator.
    std::string otherSeparatorHint() const
    {
        if (first_.fields.size() != 1) {
            return "";
        }
        // The first separator found in this order wins, and the one in use is passed over. With
        // commas in use, "Date;Close" gives the semicolon hint.
        for (const char other : {';', '\t', ','}) {
            if (other != options_.separator && first_.fields[0].find(other) != std::string::npos) {
                std::string hint = std::string("; the header is one field holding ") +
                                   separatorName(other) + ": use " + separatorOption(other);
                if (other == ';' && !options_.decimalComma) {
                    hint += " (and --decimal-comma if its numbers are written 49,81)";
                }
                return hint;
            }
        }
        return "";
    }

    std::size_t oneNamed(const std::string& name, const char* option) const
    {
        const std::vector<std::size_t> found = named(name);
        if (found.empty()) {
            // The list of columns is left out when there is a separator hint, since it would only
            // repeat the whole unsplit header line.
            fail("the header has no column '" + name + "'" + otherSeparatorHint() +
                 (otherSeparatorHint().empty() ? " (its columns: " + headerNames() + ")" : ""));
        }
        if (found.size() > 1) {
            fail("the header has " + std::to_string(found.size()) + " columns named '" + name +
                 "' (columns " + std::to_string(found[0] + 1) + " and " +
                 std::to_string(found[1] + 1) + "): choose one with " + option);
        }
        return found[0];
    }

    ColumnLayout withHeader()
    {
        layout_.firstIsHeader = true;
        layout_.fields = first_.fields.size();
        bool allNumbers = layout_.fields > 1;
        for (const std::string_view field : first_.fields) {
            allNumbers =
                allNumbers && readCell(field, options_.decimalComma).kind == CellKind::number;
        }
        if (allNumbers) {
            fail("the first row is " + std::to_string(layout_.fields) +
                 " numbers, not a header: for a file without one, give --no-header and "
                 "--column-number" +
                 (options_.separator != ',' || layout_.fields != 2 ? ""
                  : options_.decimalComma
                      ? " (or, for one number a line written with a decimal comma, leave out "
                        "--separator ,: a comma both separating fields and marking decimals "
                        "needs each number in quotes)"
                      : " (or, for one number a line written with a decimal comma, "
                        "--decimal-comma)"));
        }
        if (options_.column && options_.column->byNumber()) {
            layout_.value = byNumber(*options_.column, "--column-number");
            // A header is names: a number where the series column's name should be is the
            // first bar, which read as a header would be lost. (A column chosen by name is
            // named, even when the name the user gave is a number.)
            const std::string_view name = first_.fields[layout_.value];
            const CellKind kind = readCell(name, options_.decimalComma).kind;
            if (kind != CellKind::malformed) {
                const std::string is =
                    trimmed(name).empty()
                        ? "empty"
                        : quotedForMessage(name) +
                              (kind == CellKind::missing ? ", a missing value" : ", a number");
                fail("the header's column " + std::to_string(layout_.value + 1) + " is " + is +
                     ", not a name: for a file without a header, give --no-header");
            }
        } else {
            layout_.value = oneNamed(options_.column ? options_.column->name : DEFAULT_COLUMN,
                                     "--column-number");
        }
        layout_.valueName = "column " + quotedForMessage(first_.fields[layout_.value]);
        const auto addKey = [&](std::size_t index) {
            layout_.keys.push_back(index);
            layout_.keyNames.emplace_back(first_.fields[index]);
        };
        for (const ColumnChoice& key : options_.keys) {
            addKey(key.byNumber() ? byNumber(key, "--key-number")
                                  : oneNamed(key.name, "--key-number"));
        }
        if (options_.keys.empty() && !options_.noKey) {
            for (std::size_t index = 0; index < first_.fields.size(); ++index) {
                for (const char* name : DEFAULT_KEY_NAMES) {
                    if (sameName(first_.fields[index], name)) {
                        addKey(index);
                    }
                }
            }
        }
        if (options_.by) {
            const std::size_t by = options_.by->byNumber()
                                       ? byNumber(*options_.by, "--by-number")
                                       : oneNamed(options_.by->name, "--by-number");
            setBy(by, std::string(first_.fields[by]));
        }
        for (const ColumnChoice& order : options_.order) {
            const std::size_t index = order.byNumber() ? byNumber(order, "--order-number")
                                                       : oneNamed(order.name, "--order-number");
            addOrder(index, "column " + quotedForMessage(first_.fields[index]));
        }
        if (options_.order.empty() && layout_.byKey) {
            for (std::size_t index = 0; index < first_.fields.size(); ++index) {
                for (const char* name : DEFAULT_KEY_NAMES) {
                    if (sameName(first_.fields[index], name) && index != layout_.by) {
                        layout_.order.push_back(index);
                        layout_.orderNames.push_back("column " +
                                                     quotedForMessage(first_.fields[index]));
                    }
                }
            }
        }
        return layout_;
    }

    const Options& options_;
    const Record& first_;
    const InputName& source_;
    ColumnLayout layout_;
};

}  // namespace

ColumnLayout chooseColumns(const Options& options, const Record& first, const InputName& source)
{
    return Chooser(options, first, source).choose();
}

}  // namespace kestrafin::cli
