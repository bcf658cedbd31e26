// Kestrafin for many series at once: the columns of an array, or the keys of a long panel, each
// series bar for bar the bits that Kestrafin() writes for it alone, spread over the process's
// threads. Every door of the library (Python, R, Node.js, the program) runs its many series here.
//
//   kestrafin::SeriesView closes =
//       kestrafin::SeriesView::columnMajor(data, kestrafin::Element::float64, bars, symbols);
//   kestrafin::ResultsView signals =
//       kestrafin::ResultsView::columnMajor(out, kestrafin::ResultElement::float32, bars);
//   kestrafin::BatchOptions options;
//   options.missing = kestrafin::Missing::skip;
//   kestrafin::BatchOutcome done = kestrafin::oscillatorColumns(closes, 20, signals, options);
//   if (done.status != kestrafin::BatchStatus::done) { ... describe(done) ... }
//
// Each value is converted once to the float32 the routine reads: a float64 rounded to nearest,
// an integer converted as static_cast<float> converts it (rounded to nearest). Each output is the
// routine's float32, widened exactly where the results are float64.
//
// Nothing here throws: every way a call can end is a BatchStatus, and a call that does not end
// with BatchStatus::done has written nothing unless its status says otherwise. The results are
// the same bits whatever the thread count. Calls may run at once on several threads.
#ifndef KESTRAFIN_BATCH_HPP
#define KESTRAFIN_BATCH_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "kestrafin/stream.hpp"

namespace kestrafin {

// What the elements of an array of values are.
enum class Element : std::uint8_t { float32, float64, int32, int64 };

// What the elements of an array of results are.
enum class ResultElement : std::uint8_t { float32, float64 };

// A bars x series array of values: element (bar, series) at
// static_cast<const char*>(data) + bar * barStride + series * seriesStride; strides in bytes, of
// either sign.
struct SeriesView {
    const void* data = nullptr;
    Element element = Element::float32;
    std::size_t bars = 0;
    std::size_t series = 0;
    std::ptrdiff_t barStride = 0;
    std::ptrdiff_t seriesStride = 0;

    // One series after another, each of bars contiguous elements.
    static SeriesView columnMajor(const void* data, Element element, std::size_t bars,
                                  std::size_t series);
    // One bar after another, each of series contiguous elements (a row a date).
    static SeriesView rowMajor(const void* data, Element element, std::size_t bars,
                               std::size_t series);
};

// A bars x series array of results, laid out as SeriesView's values.
struct ResultsView {
    void* data = nullptr;
    ResultElement element = ResultElement::float32;
    std::ptrdiff_t barStride = 0;
    std::ptrdiff_t seriesStride = 0;

    static ResultsView columnMajor(void* data, ResultElement element, std::size_t bars);
    static ResultsView rowMajor(void* data, ResultElement element, std::size_t series);
};

// What becomes of the slots that get no oscillator: the warm-up slots 0 to
// KESTRAFIN_FIRST_OUTPUT_BAR - 1 of each series and, under Missing::skip, the slots of NaN values.
enum class NoValue : std::uint8_t {
    // The warm-up slots are left as they were, as Kestrafin() leaves them. Under Missing::skip
    // every slot is written, with BatchOptions::noValue.
    leave,
    // Every such slot gets BatchOptions::noValue: a fresh result array.
    fill,
};

// How a call ended.
enum class BatchStatus : std::uint8_t {
    done,
    // Memory for the call could not be had (a scratch block, a thread's buffers, the panel's
    // numbering): nothing was written, except where the columns call, or a panel run where its
    // rows lie (a frame sorted by key, a stacked wide frame), was refused the scratch block of
    // some series once others had begun: those are left as they were.
    outOfMemory,
    // stop() said to stop: the series not yet begun were not computed (their results as they
    // were); those already begun were finished.
    stopped,
    // An argument that cannot be computed: a period below 1, a null array with bars and series,
    // a series longer than the routine takes (2^31 - 1 bars), a panel key code outside 0 to
    // keys - 1. Nothing was written.
    invalidArgument,
    // Two rows of one panel key with the same order value: nothing was written.
    duplicateOrder,
};

// The end of a call and, where it names one, the place: for invalidArgument in a panel the row
// (or the key, for a key of too many rows); for duplicateOrder the two rows.
struct BatchOutcome {
    BatchStatus status = BatchStatus::done;
    std::size_t firstRow = 0;
    std::size_t secondRow = 0;
    std::size_t key = 0;
    // What was wrong, in words: a static text, empty for done.
    const char* reason = "";
};

// One line describing an outcome that is not done, naming its rows or key.
std::string describe(const BatchOutcome& outcome);

// Asked by the calling thread between tasks (a task is a series, or a block of bars of one),
// at most every few tens of milliseconds: true stops the call (Ctrl-C, R's interrupts).
using StopCheck = std::function<bool()>;

struct BatchOptions {
    Missing missing = Missing::propagate;
    // Threads to use, the calling thread among them; 0: every processor the process's affinity
    // mask allows. Never more than the mask allows.
    unsigned threads = 0;
    NoValue noValueSlots = NoValue::leave;
    // The value of a slot without an oscillator: a quiet NaN, or R's NA.
    double noValue = std::numeric_limits<double>::quiet_NaN();
    // results were just obtained and none of their pages written yet: the threads touch them
    // first, each its share, so that the kernel's work of giving pages is spread over them.
    bool freshResults = false;
    StopCheck stop;
};

// Every series of values, each on its own: results (bar, s) = the oscillator of series s at
// that bar. results may be values itself (float32, the same strides): every series is then
// computed in place as Kestrafin() computes it. Any other overlap of the two arrays is read whole
// before it is written.
BatchOutcome oscillatorColumns(const SeriesView& values, std::int32_t period,
                               const ResultsView& results, const BatchOptions& options);

// A long panel: one value a row, a key a row. The rows of each key, in row order or in
// ascending order of order[row] where an order is given, form one series.
enum class KeyElement : std::uint8_t {
    // Codes 0 to keys - 1 (int8, int16, int32, int64), numbered by the caller; a negative code
    // is a row without a key (invalidArgument).
    code8,
    code16,
    code32,
    code64,
    // Any int64 identifiers (security ids): the library numbers them, in order of first
    // appearance, through a direct table where their span is bounded, else by hashing their
    // values; keyCount is then ignored.
    identifier64,
    // Any int32 identifiers, numbered as identifier64's.
    identifier32,
};

enum class OrderElement : std::uint8_t { none, int64, float64, int32 };

struct PanelView {
    const void* values = nullptr;
    Element element = Element::float32;
    std::ptrdiff_t valueStride = 0;  // bytes between rows
    std::size_t rows = 0;
    const void* keys = nullptr;
    KeyElement keyElement = KeyElement::code32;
    std::ptrdiff_t keyStride = 0;  // bytes between rows
    std::size_t keyCount = 0;      // K, for codes
    // Within each key, rows taken in ascending order of order[row] (never NaN); none: row order.
    const void* order = nullptr;
    OrderElement orderElement = OrderElement::none;
    std::ptrdiff_t orderStride = 0;
};

struct PanelResults {
    void* data = nullptr;
    ResultElement element = ResultElement::float32;
    std::ptrdiff_t stride = 0;  // bytes between rows
};

// Every row's output, aligned to the rows: each key's series run on its own, its outputs back to
// its rows. Every row is written (noValue for each key's warm-up and, under skip, for NaN
// values), whatever options.noValueSlots says. results may overlap values: every value is read
// before any output is written.
BatchOutcome oscillatorPanel(const PanelView& panel, std::int32_t period,
                             const PanelResults& results, const BatchOptions& options);

// Kestrafin(values, period, count, results), saying whether its scratch block was had (the
// export cannot): done, or outOfMemory with nothing written. Under Missing::skip NaN values are
// not bars and every slot is written (a quiet NaN for those without an oscillator). The scratch
// is a block this thread keeps between calls, within the bounds docs/performance.md states.
BatchOutcome oscillatorSeries(const float* values, std::int32_t period, std::size_t count,
                              float* results, Missing missing = Missing::propagate);

// The threads a call with BatchOptions::threads = threads uses: every processor the affinity mask
// allows for 0, else threads capped there.
unsigned batchThreads(unsigned threads);

// task(index, worker) for every index from 0 to count - 1 on the process's threads, at most
// batchThreads(threads) of them, worker (0 for the calling thread) naming the thread a task runs
// on, so that it may index buffers of its own. stop is asked between tasks as for the calls
// above. False if stop stopped it (tasks not begun then never run). The one call here that may
// throw: the first exception a task throws is rethrown once every thread has ended.
bool runTasks(std::size_t count, unsigned threads,
              const std::function<void(std::size_t index, std::size_t worker)>& task,
              const StopCheck& stop = {});

// Memory for a fresh array of results that a door wraps in its language's array: on huge pages
// where the system gives them, and given back to be kept for the next call once that array is
// freed, so that a call after a call writes pages already faulted in.
struct ResultMemory {
    void* data = nullptr;  // nullptr: refused
    std::size_t bytes = 0;
    bool written = false;  // its pages were written before: not freshResults
};

// At least bytes bytes (bytes > 0), aligned for any element.
ResultMemory obtainResultMemory(std::size_t bytes);

// Gives memory obtained above back (kept for the next call, or freed).
void releaseResultMemory(const ResultMemory& memory);

// A sweep: every series of values for each of a list of periods at once, results (bar, s, j) the
// bits that oscillatorColumns writes for series s and periods[j]. The normalised and transformed
// values are formed once a bar and the smoothers of all periods run side by side, so a sweep
// costs little more than one period's call and the writing of its results.
//
//   const std::int32_t periods[] = {10, 20, 30};
//   kestrafin::SweepResultsView signals =
//       kestrafin::SweepResultsView::rowMajor(out, kestrafin::ResultElement::float32, symbols, 3);
//   kestrafin::BatchOutcome done = kestrafin::oscillatorSweep(closes, periods, 3, signals, {});

// A bars x series x periods array of results: element (bar, s, j) at
// static_cast<char*>(data) + bar * barStride + s * seriesStride + j * periodStride; strides in
// bytes, of either sign.
struct SweepResultsView {
    void* data = nullptr;
    ResultElement element = ResultElement::float32;
    std::ptrdiff_t barStride = 0;
    std::ptrdiff_t seriesStride = 0;
    std::ptrdiff_t periodStride = 0;

    // One bar after another, each of series x periods elements, a series' periods contiguous
    // (a C-ordered bars x series x periods array).
    static SweepResultsView rowMajor(void* data, ResultElement element, std::size_t series,
                                     std::size_t periods);
};

// Every series for every period of periods[0 .. periodCount - 1], with options as for
// oscillatorColumns. invalidArgument, with nothing written, for an empty list, a period below 1
// (firstRow its index in the list), a period given twice (firstRow and secondRow its two
// indices), or results that share memory with values, besides oscillatorColumns' reasons.
BatchOutcome oscillatorSweep(const SeriesView& values, const std::int32_t* periods,
                             std::size_t periodCount, const SweepResultsView& results,
                             const BatchOptions& options);

// A panel sweep: every key's series of a long panel for each of a list of periods at once,
// results (row, j) the bits that oscillatorPanel writes at row for periods[j]. Each key's series
// is gathered once and swept as oscillatorSweep sweeps a series.
//
//   const std::int32_t periods[] = {10, 20, 30};
//   kestrafin::PanelSweepResults signals = {out, kestrafin::ResultElement::float32,
//                                           sizeof(float), sizeof(float) * rows};
//   kestrafin::BatchOutcome done = kestrafin::oscillatorPanelSweep(panel, periods, 3, signals, {});

// A rows x periods array of results: element (row, j) at
// static_cast<char*>(data) + row * rowStride + j * periodStride; strides in bytes, of either sign.
struct PanelSweepResults {
    void* data = nullptr;
    ResultElement element = ResultElement::float32;
    std::ptrdiff_t rowStride = 0;
    std::ptrdiff_t periodStride = 0;
};

// Every key's series for every period of periods[0 .. periodCount - 1], with options and
// statuses as for oscillatorPanel and the list checked as oscillatorSweep checks it; every
// (row, period) is written. results may overlap values: every value is read before any output
// is written. Beside the panel call's buffers it takes 4 bytes a row a period, the outputs by
// key before they are scattered to the rows.
BatchOutcome oscillatorPanelSweep(const PanelView& panel, const std::int32_t* periods,
                                  std::size_t periodCount, const PanelSweepResults& results,
                                  const BatchOptions& options);

}  // namespace kestrafin

#endif
