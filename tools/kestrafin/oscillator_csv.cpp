/*
 * Renders a series held whole in memory: Kestrafin fills one result per value, then each bar
 * becomes a text row.
 */
#include "oscillator_csv.h"

#include <cmath>
#include <cstdio>

#include "kestrafin.h"

namespace kestrafin::cli {

std::string formatFloat(float value)
{
    // printf may write a NaN with a sign or payload, depending on the platform, so one spelling is
    // fixed here.
    if (std::isnan(value)) {
        return "nan";
    }
    // Nine significant digits identify every float.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string oscillatorCsv(const std::vector<float>& values, std::int32_t period)
{
    const auto count = static_cast<std::int32_t>(values.size());
    std::vector<float> results(values.size(), 0.0f);
    Kestrafin(values.data(), period, count, results.data());

    std::string csv = "bar,value,oscillator\n";
    for (std::int32_t bar = 0; bar < count; ++bar) {
        csv += std::to_string(bar);
        csv += ',';
        csv += formatFloat(values[static_cast<std::size_t>(bar)]);
        csv += ',';
        // The comma before it is already written, so a warm-up row still has three fields.
        if (bar >= KESTRAFIN_FIRST_OUTPUT_BAR) {
            csv += formatFloat(results[static_cast<std::size_t>(bar)]);
        }
        csv += '\n';
    }
    return csv;
}

}  // namespace kestrafin::cli
