#include "framework/session/VIRN_StatsPage.h"

#include <algorithm>
#include <cstdio>

#include "framework/request/VIRN_Utils.h"
#include "framework/session/VIRN_SesStat.h"

namespace {

constexpr int kChartWidth = 560;
constexpr int kChartHeight = 180;
constexpr int kPlotLeft = 56;    // room for the value axis labels
constexpr int kPlotTop = 24;     // room for the title
constexpr int kPlotBottom = 28;  // room for the period labels

std::string Number(double value) {
    char text[32];
    if (value >= 100 || value == static_cast<long long>(value))
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Labels are matched to the sums and counts by position, so a table needs at least as many entries
// as the n passed with it. Element 0 of the weekday arrays shows as Sun, element 0 of the month
// arrays as Jan.
const char* const kHours[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11",
                              "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23"};
const char* const kDays[] = {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11",
                             "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22",
                             "23", "24", "25", "26", "27", "28", "29", "30", "31"};
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One bar chart: a bar per period showing its average, labelled below, titled with the average and
// the sample count. Periods without samples draw no bar.
std::string RenderBarChart(const std::string& title, const std::string& unit, const double* sums,
                           const int* counts, const char* const* labels, int n) {
    double top = 0;
    for (int i = 0; i < n; ++i)
        if (counts[i] > 0) top = std::max(top, sums[i] / counts[i]);
    if (top <= 0) top = 1;
    const int plotWidth = kChartWidth - kPlotLeft - 8;
    const int plotHeight = kChartHeight - kPlotTop - kPlotBottom;
    const double slot = static_cast<double>(plotWidth) / n;
    const auto y = [&](double value) { return kPlotTop + plotHeight - value / top * plotHeight; };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kChartWidth) +
                      "\" height=\"" + std::to_string(kChartHeight) + "\" role=\"img\" aria-label=\"" +
                      HtmlEscape(title) + "\">\n";
    svg += "<text x=\"" + std::to_string(kPlotLeft) + "\" y=\"16\" class=\"t\">" + HtmlEscape(title) + " (" +
           HtmlEscape(unit) + ")</text>\n";
    // Value axis: zero and the largest average.
    for (const double value : {0.0, top}) {
        svg += "<text x=\"" + std::to_string(kPlotLeft - 6) + "\" y=\"" + Number(y(value) + 4) +
               "\" class=\"v\">" + Number(value) + "</text>\n";
        svg += "<line x1=\"" + std::to_string(kPlotLeft) + "\" x2=\"" +
               std::to_string(kPlotLeft + plotWidth) + "\" y1=\"" + Number(y(value)) + "\" y2=\"" +
               Number(y(value)) + "\" class=\"g\"/>\n";
    }
    for (int i = 0; i < n; ++i) {
        const double x = kPlotLeft + i * slot;
        if (counts[i] > 0) {
            const double average = sums[i] / counts[i];
            svg += "<rect x=\"" + Number(x + slot * 0.15) + "\" y=\"" + Number(y(average)) + "\" width=\"" +
                   Number(slot * 0.7) + "\" height=\"" + Number(kPlotTop + plotHeight - y(average)) +
                   "\" class=\"b\"><title>" + labels[i] + ": " + Number(average) + " " + HtmlEscape(unit) +
                   ", " + std::to_string(counts[i]) + " samples</title></rect>\n";
        }
        svg += "<text x=\"" + Number(x + slot / 2) + "\" y=\"" + std::to_string(kChartHeight - 10) +
               "\" class=\"l\">" + labels[i] + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

std::string GroupSection(const TVIRN_SesStatGroup& group) {
    const bool duration = group.Kind == TVIRN_SesStatGroup::KindDuration;
    const std::string unit = duration ? "ms" : "bytes";
    std::string html = "<h2>" + HtmlEscape(group.Name) + "</h2>\n<p>";
    if (group.Count == 0) {
        html += "No samples yet.</p>\n";
        return html;
    }
    html += "Samples: " + std::to_string(group.Count) + "; average " + Number(group.Sum / group.Count) + " " +
            unit + "; smallest " + Number(group.Min) + "; largest " + Number(group.Max) +
            "; kept for the current interval: " + std::to_string(group.SampleCount()) + ".</p>\n";
    html += RenderBarChart("Average by hour of day", unit, group.HourSum.data(), group.HourCount.data(),
                           kHours, 24);
    html += RenderBarChart("Average by day of month", unit, group.DaySum.data(), group.DayCount.data(), kDays,
                           31);
    html += RenderBarChart("Average by day of week", unit, group.WeekdaySum.data(), group.WeekdayCount.data(),
                           kWeekdays, 7);
    html +=
        RenderBarChart("Average by month", unit, group.MonthSum.data(), group.MonthCount.data(), kMonths, 12);
    return html;
}

}  // namespace

std::string RenderStatisticsPage(const TVIRN_SesStat* stats, int sessionCount, const std::string& siteName) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>Statistics of " +
        HtmlEscape(siteName) +
        "</title>\n<style>body{font-family:sans-serif;margin:1em 2em}svg{display:block;margin:.5em 0 1em}"
        ".t{font-size:13px;font-weight:bold}.v{font-size:11px;text-anchor:end}.l{font-size:10px;"
        "text-anchor:middle}.g{stroke:#ccc}.b{fill:#4a7ab5}</style>\n</head><body>\n<h1>Statistics of " +
        HtmlEscape(siteName) + "</h1>\n<p>Live sessions: " + std::to_string(sessionCount) + "</p>\n";
    if (!stats) {
        html += "<p>Statistics are not gathered (GatherStatistics is off).</p>\n";
    } else {
        std::lock_guard hold(stats->StoreLock());
        for (int i = 0; i < stats->GroupCount(); ++i) html += GroupSection(stats->Group(i));
    }
    html += "</body></html>\n";
    return html;
}
