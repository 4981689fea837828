/*
 * Counts HTTP traffic per target without locks and renders the totals, together with the modules'
 * own figures, as Prometheus text. Events go to relaxed atomics in the shard of the loop that saw
 * them; AnswerCounts and Text add the shards up when called, so a reading under load may mix
 * counts from slightly different moments. A target number indexes both names_ and a shard's
 * counts_, which get their size in the constructor and keep it. A request enters through Requested
 * and leaves through Finished, with Answered between them only when an answer was written whole.
 */
#include "host/HostMetrics.h"

#include <charconv>
#include <cmath>
#include <map>

namespace virnhost {

namespace {

// Relaxed order is enough because each counter stands alone: no reader concludes from one count
// that some other write is visible.
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::size_t longestName = 64;

// Module names reach the output unescaped, so nothing else may pass: "sessions_live" is valid,
// "2xx" and "Sessions" are not.
bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > longestName || (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// A label value in the text format: backslash, double quote and line break escaped.
std::string LabelValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // A quote or backslash gets a backslash in front and is then copied itself; a line break
        // turns into two characters, since a raw one would end the sample's line.
        if (c == '\\' || c == '"') out.push_back('\\');
        if (c == '\n')
            out.append("\\n");
        else
            out.push_back(c);
    }
    return out;
}

// The shortest text that reads back as value, without exponent ("0.0005", not "5e-04").
std::string Number(double value) {
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // Tiny values take the most room: 5e-324 in fixed form is "0." and 324 decimals, 326
    // characters.
    char text[400];  // room for any double in fixed form
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, ec == std::errc() ? end : text);
}

void Family(std::string& out, const char* name, const char* type, const char* help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// Writes one line such as name{module="a.so"} 5, or "name 5" when labels is empty. The labels must
// be escaped already, as they are copied unchanged.
void Sample(std::string& out, std::string_view name, std::string_view labels, std::string_view value) {
    out.append(name);
    if (!labels.empty()) out.append("{").append(labels).append("}");
    out.append(" ").append(value).append("\n");
}

}  // namespace

// Cuts views out of text and copies only the name. In "sessions_live gauge 12" the spaces stand at
// 13 and 19, so the kind has 19 - 13 - 1 = 5 characters and the number is all that follows.
std::vector<ModuleSample> ParseModuleMetrics(std::string_view text) {
    std::vector<ModuleSample> samples;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The line break goes with its line, so even an empty line shortens text and the loop
        // ends; a last line without a break takes the whole rest.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const auto first = line.find(' ');
        const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, first);
        const std::string_view kind = line.substr(first + 1, second - first - 1);
        const std::string_view number = line.substr(second + 1);
        ModuleSample sample{std::string(name), kind == "counter", 0};
        const auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), sample.value);
        // The number must reach to the end of the line, so "12 " or "12\r" drops it. from_chars
        // also reads "inf" and "nan", which the isfinite test keeps out.
        if (!ValidName(name) || (kind != "counter" && kind != "gauge") || number.empty() ||
            ec != std::errc() || stop != number.data() + number.size() || !std::isfinite(sample.value))
            continue;
        samples.push_back(std::move(sample));
    }
    return samples;
}

// Atomics can be neither copied nor moved, so the array is allocated once at its final size; the
// member initializers start each count at zero.
HostMetrics::LoopShard::LoopShard(std::size_t targets) : counts_(new Counts[targets]) {}

// The target is not range-checked here or in the other counting methods: it must be below the
// number of names.
void HostMetrics::LoopShard::Requested(std::size_t target) {
    counts_[target].requests.fetch_add(1, relaxed);
    counts_[target].inFlight.fetch_add(1, relaxed);
}

void HostMetrics::LoopShard::Answered(std::size_t target, unsigned status, double seconds,
                                      std::uint64_t bytes) {
    Counts& c = counts_[target];
    // A status outside 100 to 599 has no slot and is left out here, but the answer still enters
    // the histogram, the time and the bytes.
    if (status >= 100 && status <= 599) c.byStatus[status - 100].fetch_add(1, relaxed);
    // Bounds are inclusive: 0.003 s passes 0.0005, 0.001 and 0.0025 and stops at index 3, as does
    // exactly 0.005 s. Anything over 30 s ends at index 15, the extra +Inf bucket.
    std::size_t bucket = 0;
    while (bucket < timeBuckets.size() && seconds > timeBuckets[bucket]) ++bucket;
    c.buckets[bucket].fetch_add(1, relaxed);
    // Whole microseconds keep the sum an integer that fetch_add can take; the fraction is cut, so
    // 0.0123456 s adds 12345.
    c.microseconds.fetch_add(static_cast<std::uint64_t>(seconds * 1e6), relaxed);
    c.responseBytes.fetch_add(bytes, relaxed);
}

// Each call must match one earlier Requested; one too many would take the unsigned count below
// zero, to a huge number.
void HostMetrics::LoopShard::Finished(std::size_t target) {
    counts_[target].inFlight.fetch_sub(1, relaxed);
}

// Upload bytes go into both counts, so uploadBytes is a part of requestBytes and the two must not
// be added together.
void HostMetrics::LoopShard::Received(std::size_t target, std::uint64_t bytes, bool upload) {
    counts_[target].requestBytes.fetch_add(bytes, relaxed);
    if (upload) counts_[target].uploadBytes.fetch_add(bytes, relaxed);
}

// StaticTarget and HostTarget count from the end of names_, so these two must stay last and in
// this order. The shards come after them, because their size is the full number of targets.
HostMetrics::HostMetrics(std::vector<std::string> modules, std::size_t loops) : names_(std::move(modules)) {
    names_.emplace_back("static");
    names_.emplace_back("host");
    for (std::size_t i = 0; i < loops; ++i) shards_.push_back(std::make_unique<LoopShard>(names_.size()));
}

std::string HostMetrics::AnswerCounts() const {
    std::string out;
    for (std::size_t t = 0; t < names_.size(); ++t) {
        // Gathers " 200:512 304:3" with a leading space for each status, so it can follow the name
        // directly. A target whose text stays empty is skipped, without a separator.
        std::string counts;
        for (unsigned status = 100; status <= 599; ++status) {
            std::uint64_t n = 0;
            for (const auto& shard : shards_) n += shard->counts_[t].byStatus[status - 100].load(relaxed);
            if (n != 0) counts += " " + std::to_string(status) + ":" + std::to_string(n);
        }
        if (!counts.empty()) out += (out.empty() ? "" : ", ") + names_[t] + counts;
    }
    return out.empty() ? "none" : out;
}

std::string HostMetrics::Text(const std::vector<std::string>& reports, std::size_t openConnections) const {
    // Per target, the sum over the loops of one of its counts.
    auto sum = [this](std::size_t target, auto read) {
        std::uint64_t total = 0;
        for (const auto& shard : shards_) total += read(shard->counts_[target]);
        return total;
    };
    // Built once and indexed by target, since the same label text recurs in every family below.
    std::vector<std::string> labels;
    for (const std::string& name : names_) labels.push_back("module=\"" + LabelValue(name) + "\"");
    std::string out;
    auto perTarget = [&](const char* name, const char* type, const char* help, auto read) {
        Family(out, name, type, help);
        for (std::size_t t = 0; t < names_.size(); ++t)
            Sample(out, name, labels[t], std::to_string(sum(t, read)));
    };
    perTarget("virn_http_requests_total", "counter",
              "Requests received, by the module, static files or host that took them.",
              [](const LoopShard::Counts& c) { return c.requests.load(relaxed); });
    Family(out, "virn_http_responses_total", "counter", "Answers written whole, by target and status code.");
    for (std::size_t t = 0; t < names_.size(); ++t)
        for (unsigned status = 100; status <= 599; ++status) {
            const std::uint64_t n = sum(
                t, [status](const LoopShard::Counts& c) { return c.byStatus[status - 100].load(relaxed); });
            // Codes that never occurred are left out; otherwise each target would add 500 lines.
            if (n > 0)
                Sample(out, "virn_http_responses_total",
                       labels[t] + ",code=\"" + std::to_string(status) + "\"", std::to_string(n));
        }
    perTarget("virn_http_requests_in_flight", "gauge", "Requests received and not yet finished.",
              [](const LoopShard::Counts& c) { return c.inFlight.load(relaxed); });
    Family(out, "virn_http_response_seconds", "histogram",
           "Time from a request's first byte to its answer's last.");
    for (std::size_t t = 0; t < names_.size(); ++t) {
        // The format wants each bucket to count all answers up to its bound, while the shards
        // store them apart: stored 2, 3, 0, 1 is written as 2, 5, 5, 6.
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b <= timeBuckets.size(); ++b) {
            cumulative += sum(t, [b](const LoopShard::Counts& c) { return c.buckets[b].load(relaxed); });
            const std::string le = b < timeBuckets.size() ? Number(timeBuckets[b]) : "+Inf";
            Sample(out, "virn_http_response_seconds_bucket", labels[t] + ",le=\"" + le + "\"",
                   std::to_string(cumulative));
        }
        const double seconds =
            static_cast<double>(
                sum(t, [](const LoopShard::Counts& c) { return c.microseconds.load(relaxed); })) /
            1e6;
        Sample(out, "virn_http_response_seconds_sum", labels[t], Number(seconds));
        // Reuses the +Inf total instead of reading the counts again, so both lines agree even
        // while the loops go on counting.
        Sample(out, "virn_http_response_seconds_count", labels[t], std::to_string(cumulative));
    }
    perTarget("virn_http_response_bytes_total", "counter", "Body bytes of the answers sent.",
              [](const LoopShard::Counts& c) { return c.responseBytes.load(relaxed); });
    perTarget("virn_http_request_bytes_total", "counter",
              "Body bytes of the requests received, uploads included.",
              [](const LoopShard::Counts& c) { return c.requestBytes.load(relaxed); });
    perTarget("virn_http_upload_bytes_total", "counter",
              "Body bytes of multipart/form-data uploads received.",
              [](const LoopShard::Counts& c) { return c.uploadBytes.load(relaxed); });
    Family(out, "virn_connections_open", "gauge", "Client connections open now.");
    Sample(out, "virn_connections_open", "", std::to_string(openConnections));
    Family(out, "virn_connections_refused_total", "counter",
           "Connections refused with 503 over --max-connections.");
    Sample(out, "virn_connections_refused_total", "", std::to_string(refused_.load(relaxed)));
    Family(out, "virn_accept_failures_total", "counter",
           "Failed accepts, such as for want of file descriptors.");
    Sample(out, "virn_accept_failures_total", "", std::to_string(acceptFailures_.load(relaxed)));

    // The modules' figures, grouped by name as the format wants; a name is of the kind it was first
    // reported as, and conflicting lines are left out.
    struct AppFamily {
        bool counter;
        std::string samples;
    };
    std::map<std::string, AppFamily> apps;
    // Report m belongs to module m. The bound leaves out the last two names, "static" and "host",
    // and ignores surplus reports.
    for (std::size_t m = 0; m < reports.size() && m < names_.size() - 2; ++m)
        for (const ModuleSample& sample : ParseModuleMetrics(reports[m])) {
            const bool suffixed =
                sample.name.size() > 6 && sample.name.compare(sample.name.size() - 6, 6, "_total") == 0;
            // A counter "logins" becomes virn_app_logins_total, while "logins_total" keeps its
            // ending and a gauge keeps its name.
            const std::string name =
                "virn_app_" + sample.name + (sample.counter && !suffixed ? "_total" : "");
            // try_emplace leaves an existing family alone, which is how the first report of a name
            // fixes its kind.
            auto [it, added] = apps.try_emplace(name, AppFamily{sample.counter, {}});
            // Finding the module's label in the family's text means it already has a sample there.
            // The first one stays, since a series may appear only once; "logins" and
            // "logins_total" from one module would meet here.
            if (it->second.counter == sample.counter &&
                it->second.samples.find(labels[m] + "}") == std::string::npos)
                Sample(it->second.samples, name, labels[m], Number(sample.value));
        }
    for (const auto& [name, family] : apps) {
        out.append("# TYPE ").append(name).append(family.counter ? " counter\n" : " gauge\n");
        out.append(family.samples);
    }
    return out;
}

}  // namespace virnhost
