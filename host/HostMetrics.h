// What the host counts about its traffic, and the Prometheus text format it is read in at
// /_virn/metrics. Requests are counted by target: each module (by file name), "static" for the web
// folder and "host" for the host's own answers (health, metrics, refusals before a request could be
// routed). Each event loop writes to a shard of its own, so that counting never makes the loops
// wait on one another; the text sums the shards. Counters only grow; the gauges are the requests in
// flight and the open connections.
//
// Modules add their own figures through the optional GetExtensionMetrics export
// (platform/isapi/httpext.h): ParseModuleMetrics reads its lines, and they appear as
// virn_app_NAME (counters with "_total") labelled with the module.
//
//   HostMetrics metrics({"quillet.so"}, loops);
//   metrics.Shard(loop).Requested(target);
//   metrics.Shard(loop).Answered(target, 200, seconds, bytes);
//   std::string text = metrics.Text(reports, openConnections);
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace virnhost {

// One line of a module's report: "sessions_live gauge 12".
struct ModuleSample {
    std::string name;
    bool counter = false;
    double value = 0;
};

// The valid lines of a module's report, in order; malformed lines are left out.
std::vector<ModuleSample> ParseModuleMetrics(std::string_view text);

class HostMetrics {
  public:
    // Upper bounds, in seconds, of the answer-time histogram's buckets (then +Inf).
    static constexpr std::array<double, 15> timeBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                        0.25,   0.5,   1,      2.5,   5,    10,    30};

    // The counts of one event loop.
    class LoopShard {
      public:
        explicit LoopShard(std::size_t targets);
        void Requested(std::size_t target);
        // An answer written whole: its status, the time since its first byte arrived, body bytes.
        void Answered(std::size_t target, unsigned status, double seconds, std::uint64_t bytes);
        void Finished(std::size_t target);  // no longer in flight, answered or not
        void Received(std::size_t target, std::uint64_t bytes, bool upload);

      private:
        friend class HostMetrics;
        struct Counts {
            std::atomic<std::uint64_t> requests{0}, inFlight{0}, responseBytes{0}, requestBytes{0},
                uploadBytes{0};
            std::atomic<std::uint64_t> microseconds{0};                                // sum of answer times
            std::array<std::atomic<std::uint64_t>, 500> byStatus{};                    // 100 to 599
            std::array<std::atomic<std::uint64_t>, timeBuckets.size() + 1> buckets{};  // not cumulative
        };
        std::unique_ptr<Counts[]> counts_;
    };

    // modules: the modules' file names, which are the targets 0 to n-1; then "static" and "host".
    HostMetrics(std::vector<std::string> modules, std::size_t loops);

    std::size_t StaticTarget() const { return names_.size() - 2; }
    std::size_t HostTarget() const { return names_.size() - 1; }
    LoopShard& Shard(std::size_t loop) { return *shards_[loop]; }

    void ConnectionRefused() { refused_.fetch_add(1, std::memory_order_relaxed); }
    void AcceptFailed() { acceptFailures_.fetch_add(1, std::memory_order_relaxed); }

    // The Prometheus text: the host's figures, then each module's report (one per module, in module
    // order; empty when a module reports nothing).
    std::string Text(const std::vector<std::string>& reports, std::size_t openConnections) const;

    // The answers counted so far, for the log line a process writes as it stops: each target that
    // answered, with its counts by status, as "static 200:512 304:3, echo.so 200:90"; "none" when
    // nothing was answered.
    std::string AnswerCounts() const;

  private:
    std::vector<std::string> names_;  // target names
    std::vector<std::unique_ptr<LoopShard>> shards_;
    std::atomic<std::uint64_t> refused_{0}, acceptFailures_{0};
};

}  // namespace virnhost
