// Each door of the library (the C export, a stream warmed from history, a stream given its bars
// by updateMany, a set of streams given a bar each at a time) against the bar-by-bar walk, in the
// lanes that KESTRAFIN_LANES names. ctest runs this program once with each kind named and once
// with a name that is none (tests/CMakeLists.txt): every door must compute in the kind named,
// and where it cannot, in the processor's own, having said so once on standard error.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block/lanes.h"
#include "kestrafin.h"
#include "kestrafin/stream.hpp"
#include "kestrafin/streams.hpp"
#include "support/same_value.h"
#include "support/scenarios.h"
#include "walk/bar_walk.h"
#include "walk/results_output.h"

namespace kestrafin::test {
namespace {

// Long enough for a stream's updateMany to resume the block walk over many blocks after the
// bars it warms on.
constexpr std::int32_t BARS = 1500;
constexpr std::size_t WARM_BARS = 300;

std::vector<float> byBarByBar(const std::vector<float>& values, std::int32_t period)
{
    std::vector<float> results(values.size(), SENTINEL);
    std::vector<double> history(values.size());
    runBarByBar(values.data(), period, static_cast<std::int32_t>(values.size()), history.data(),
                ResultsOutput{results.data()});
    return results;
}

std::vector<float> byExport(const std::vector<float>& values, std::int32_t period)
{
    std::vector<float> results(values.size(), SENTINEL);
    Kestrafin(values.data(), period, static_cast<std::int32_t>(values.size()), results.data());
    return results;
}

std::vector<float> byFromHistory(const std::vector<float>& values, std::int32_t period)
{
    std::vector<float> results(values.size(), SENTINEL);
    Stream::fromHistory(values.data(), values.size(), period, results.data());
    return results;
}

std::vector<float> byUpdateMany(const std::vector<float>& values, std::int32_t period)
{
    std::vector<float> results(values.size(), SENTINEL);
    Stream stream(period);
    stream.updateMany(values.data(), WARM_BARS, results.data());
    stream.updateMany(values.data() + WARM_BARS, values.size() - WARM_BARS,
                      results.data() + WARM_BARS);
    return results;
}

// Every family at once as one set, a stream each, given the bars one at a time.
std::vector<std::vector<float>> bySet(const std::vector<Scenario>& families, std::int32_t period)
{
    Streams set(families.size(), period);
    std::vector<std::vector<float>> results(families.size(),
                                            std::vector<float>(static_cast<std::size_t>(BARS)));
    std::vector<float> bar(families.size());
    std::vector<float> outputs(families.size());
    for (std::size_t at = 0; at < static_cast<std::size_t>(BARS); ++at) {
        for (std::size_t k = 0; k < families.size(); ++k) {
            bar[k] = families[k].values[at];
        }
        set.update(bar.data(), outputs.data());
        for (std::size_t k = 0; k < families.size(); ++k) {
            results[k][at] = outputs[k];
        }
    }
    return results;
}

struct Door {
    const char* name;
    std::vector<float> (*run)(const std::vector<float>& values, std::int32_t period);
};

const Door ONE_SERIES_DOORS[] = {
    {"the C export", byExport},
    {"Stream::fromHistory", byFromHistory},
    {"Stream::updateMany", byUpdateMany},
};

// The first bar where two series of outputs differ, for the message; "none" where none does.
std::string firstDifference(const std::vector<float>& actual, const std::vector<float>& expected)
{
    for (std::size_t bar = 0; bar < expected.size(); ++bar) {
        if (!sameValue(actual[bar], expected[bar])) {
            return "bar " + std::to_string(bar) + ": " + describe(actual[bar]) + ", the walk " +
                   describe(expected[bar]);
        }
    }
    return "none";
}

// The kind KESTRAFIN_LANES names in this run; false where it names none.
bool namedLanes(Lanes& named)
{
    const char* value = std::getenv("KESTRAFIN_LANES");
    for (const Lanes kind : {Lanes::pairs, Lanes::wide, Lanes::widest}) {
        if (value != nullptr && std::strcmp(value, lanesName(kind)) == 0) {
            named = kind;
            return true;
        }
    }
    return false;
}

// Standard error, from construction to text(), in a file of its own.
class CapturedStandardError {
public:
    CapturedStandardError() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~CapturedStandardError()
    {
        restore();
        std::fclose(file_);
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    std::string text()
    {
        restore();
        std::string written;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            written.push_back(static_cast<char>(c));
        }
        return written;
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* file_;
    int saved_;
};

// First, so that no door has yet had the chance to say it in this process.
TEST(LanesNamedWrongly, AreSaidOnceOnStandardErrorWhateverTheDoor)
{
    const LanesChoice& choice = lanesChoice();
    if (choice.problem == nullptr) {
        GTEST_SKIP() << "KESTRAFIN_LANES names lanes this processor has, or is unset";
    }
    const std::vector<float> values = randomWalk(BARS, 5);
    CapturedStandardError captured;
    for (const Door& door : ONE_SERIES_DOORS) {
        door.run(values, 20);
        door.run(values, 20);
    }
    bySet({{"cents", values}}, 20);
    EXPECT_EQ(captured.text(), std::string("Kestrafin: ") + choice.problem +
                                   "; using the processor's own lanes, " +
                                   lanesName(processorLanes()) + "\n");
}

TEST(LanesInUse, AreTheKindNamedWhereTheProcessorHasItElseItsOwn)
{
    const LanesChoice& choice = lanesChoice();
    Lanes named = Lanes::pairs;
    if (!namedLanes(named) || !lanesAvailable(named)) {
        EXPECT_EQ(choice.lanes, processorLanes());
        EXPECT_FALSE(choice.forced);
        if (std::getenv("KESTRAFIN_LANES") != nullptr) {
            ASSERT_NE(choice.problem, nullptr);
            EXPECT_NE(std::strstr(choice.problem, "KESTRAFIN_LANES"), nullptr) << choice.problem;
        }
        return;
    }
    EXPECT_EQ(choice.lanes, named);
    EXPECT_TRUE(choice.forced);
    EXPECT_EQ(choice.problem, nullptr) << choice.problem;
    EXPECT_EQ(lanesInUse(), named);
}

TEST(Doors, GiveTheBarByBarWalksBitsInTheLanesInUse)
{
    SCOPED_TRACE(std::string("in ") + lanesName(lanesChoice().lanes) + " lanes");
    const std::vector<Scenario> families = scenarios(BARS, 77);
    for (const std::int32_t period : {9, 20}) {
        SCOPED_TRACE("period " + std::to_string(period));
        const std::vector<std::vector<float>> set = bySet(families, period);
        for (std::size_t k = 0; k < families.size(); ++k) {
            SCOPED_TRACE(families[k].name);
            const std::vector<float> walked = byBarByBar(families[k].values, period);
            for (const Door& door : ONE_SERIES_DOORS) {
                EXPECT_EQ(firstDifference(door.run(families[k].values, period), walked), "none")
                    << door.name;
            }
            EXPECT_EQ(firstDifference(set[k], walked), "none") << "Streams::update";
        }
    }
}

}  // namespace
}  // namespace kestrafin::test
