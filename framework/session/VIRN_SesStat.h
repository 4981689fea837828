// Response-time and size statistics of a session manager.
//
// A TVIRN_SesStat holds one TVIRN_SesStatGroup per measured item ("Response", "Net response",
// "Sendsize", "Recvsize"). Every sample is kept individually until the next trim; besides the
// samples each group keeps running totals overall and by hour of day, day of month, month and day of
// week, which never shrink:
//
//   TVIRN_SesStat stats;                      // the four groups, empty
//   stats.AddSample("Response", "ann", Now() - start, "Site:0 Session ID:1 (New)");
//   stats.TrimSamples();                      // keep the newest KeepCount samples per group
//   {
//       std::lock_guard hold(stats.StoreLock());   // readers hold the store's lock
//       const TVIRN_SesStatGroup* g = stats.FindGroup("Response");
//       double average = g->Count ? g->Sum / g->Count : 0;
//   }
//
// AddSample and TrimSamples may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/vcl/Classes.h"

// A string list whose entries each carry an owned block of bytes; applications may hang their own
// breakdowns on a statistics group here (the framework adds none).
class TVIRN_SesSubStat : public TStrings {
  public:
    int Count() const override { return static_cast<int>(entries_.size()); }
    const std::string& Get(int index) const override;
    void Put(int index, const std::string& s) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    // Removes every entry and frees the blocks.
    void Clear() override;

    // Appends an entry with its data block; returns its index.
    int AddBlock(const std::string& name, std::string data);
    // The block of an entry (empty for entries added without one).
    const std::string& Block(int index) const;

  private:
    struct TEntry {
        std::string Line;
        std::string Data;  // the owned block
    };
    const TEntry& At(int index) const;

    std::vector<TEntry> entries_;
};

// One measured value: when it was taken, the value (milliseconds or bytes), whose it was and what it
// belonged to.
struct TVIRN_SesSample {
    TDateTime Time = 0;
    double Value = 0;
    std::string User;
    std::string Label;
};

// The samples and aggregates of one measured item. The aggregate fields are plain data guarded by
// the owning store's lock; the sample list has its own lock as well.
class TVIRN_SesStatGroup {
  public:
    // Kind of value a group measures.
    static constexpr std::uint8_t KindDuration = 0;  // milliseconds
    static constexpr std::uint8_t KindSize = 2;      // bytes
    // Min before the first sample: larger than any real value.
    static constexpr double InitialMin = 9.99e41;

    TVIRN_SesStatGroup(std::string name, std::uint8_t kind, int keepCount);

    std::string Name;
    double Sum = 0;
    std::int32_t Count = 0;
    double Min = InitialMin;
    double Max = 0;
    std::int32_t KeepCount;
    std::uint8_t Kind;
    std::array<double, 24> HourSum{};  // index: hour 0 to 23
    std::array<std::int32_t, 24> HourCount{};
    std::array<double, 31> DaySum{};  // index: day of month - 1
    std::array<std::int32_t, 31> DayCount{};
    std::array<double, 12> MonthSum{};  // index: month - 1
    std::array<std::int32_t, 12> MonthCount{};
    std::array<double, 7> WeekdaySum{};  // index: day of week - 1 (0 = Sunday)
    std::array<std::int32_t, 7> WeekdayCount{};
    TVIRN_SesSubStat SubStatistics;

    // Totals and per-period aggregates back to their initial values; the sub-statistics are freed.
    // The samples stay.
    void ResetGroup();
    // Appends a sample (taken at sample.Time) and adds it to every aggregate.
    void Add(TVIRN_SesSample sample);
    // Removes the oldest samples until at most KeepCount remain.
    void Trim();
    // A copy of the samples kept, oldest first.
    std::vector<TVIRN_SesSample> Samples() const;
    int SampleCount() const;

  private:
    mutable TCriticalSection samplesLock_;  // guards samples_
    std::deque<TVIRN_SesSample> samples_;   // oldest first
};

// The statistics store of a session manager: its groups in creation order.
class TVIRN_SesStat {
  public:
    // Creates the four groups "Response", "Net response", "Sendsize" and "Recvsize".
    TVIRN_SesStat();

    // Adds a sample to the group of that exact name; a name without a group is ignored. The value of
    // a duration group is a date-time difference (days) and is stored as whole milliseconds,
    // truncated toward zero; a size group stores the value unchanged.
    void AddSample(const std::string& group, const std::string& user, double value, const std::string& label);
    // Like AddSample, for a value already in the group's unit (milliseconds or bytes).
    void AddSampleValue(const std::string& group, const std::string& user, double value,
                        const std::string& label);
    // Every group keeps only its newest KeepCount samples.
    void TrimSamples();

    // The group of that exact name, or none. Hold StoreLock() while reading its aggregates.
    TVIRN_SesStatGroup* FindGroup(const std::string& name) const;
    int GroupCount() const { return static_cast<int>(groups_.size()); }
    TVIRN_SesStatGroup& Group(int index) const { return *groups_.at(index); }
    // The lock every update holds; readers of the aggregates take it too.
    TCriticalSection& StoreLock() const { return lock_; }

  private:
    mutable TCriticalSection lock_;
    std::vector<std::unique_ptr<TVIRN_SesStatGroup>> groups_;  // fixed after construction
};
