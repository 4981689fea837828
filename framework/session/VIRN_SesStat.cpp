/*
 * Keeps running statistics of measured values in four named groups. A value enters through
 * AddSample, which converts durations to milliseconds, or through AddSampleValue, which takes it
 * as it stands; both end in the group's Add, which queues the sample and updates totals by hour,
 * day, month and weekday. The totals change under the outer lock_, while the sample queue has its
 * own samplesLock_, taken inside it, so readers of samples need only the inner one. Add does not
 * shorten the queue; that waits for TrimSamples.
 */
#include "framework/session/VIRN_SesStat.h"

#include <cmath>
#include <mutex>

// --- TVIRN_SesSubStat ---------------------------------------------------------------------------

const TVIRN_SesSubStat::TEntry& TVIRN_SesSubStat::At(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    return entries_[index];
}

const std::string& TVIRN_SesSubStat::Get(int index) const {
    return At(index).Line;
}

void TVIRN_SesSubStat::Put(int index, const std::string& s) {
    // At does the range check for reading and writing alike; the cast only lifts the const that At
    // adds, since Put itself runs on a non-const object.
    const_cast<TEntry&>(At(index)).Line = s;
    Changed();
}

void TVIRN_SesSubStat::Insert(int index, const std::string& s) {
    // Unlike At, this accepts index == Count(), which appends: with 3 entries, 3 is valid and 4
    // throws.
    if (index < 0 || index > Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    entries_.insert(entries_.begin() + index, TEntry{s, {}});
    Changed();
}

void TVIRN_SesSubStat::Delete(int index) {
    // Called only for its range check, so a bad index throws before erase could run on an invalid
    // iterator.
    At(index);
    entries_.erase(entries_.begin() + index);
    Changed();
}

void TVIRN_SesSubStat::Clear() {
    entries_.clear();
    Changed();
}

int TVIRN_SesSubStat::AddBlock(const std::string& name, std::string data) {
    entries_.push_back(TEntry{name, std::move(data)});
    Changed();
    return Count() - 1;
}

const std::string& TVIRN_SesSubStat::Block(int index) const {
    return At(index).Data;
}

// --- TVIRN_SesStatGroup ---------------------------------------------------------------------------

TVIRN_SesStatGroup::TVIRN_SesStatGroup(std::string name, std::uint8_t kind, int keepCount)
    : Name(std::move(name)), KeepCount(keepCount), Kind(kind) {
    ResetGroup();
}

// Clears the totals and the sub-statistics; the queued samples stay. It takes no lock itself.
void TVIRN_SesStatGroup::ResetGroup() {
    Sum = 0;
    Count = 0;
    Max = 0;
    Min = InitialMin;
    HourSum.fill(0);
    HourCount.fill(0);
    DaySum.fill(0);
    DayCount.fill(0);
    MonthSum.fill(0);
    MonthCount.fill(0);
    WeekdaySum.fill(0);
    WeekdayCount.fill(0);
    SubStatistics.Clear();
}

void TVIRN_SesStatGroup::Add(TVIRN_SesSample sample) {
    int year, month, day, hour, minute, second, ms;
    DecodeDate(sample.Time, year, month, day);
    DecodeTime(sample.Time, hour, minute, second, ms);
    const int weekday = DayOfWeek(sample.Time);
    // Copied out first, because the sample is moved into the queue before the totals are updated.
    const double value = sample.Value;
    {
        std::lock_guard hold(samplesLock_);
        samples_.push_back(std::move(sample));
    }
    ++Count;
    Sum += value;
    if (value < Min) Min = value;
    if (value > Max) Max = value;
    HourSum[hour] += value;
    ++HourCount[hour];
    // Days, months and weekdays count from 1 and hours from 0: a sample of 31 December at 23:10
    // goes to DaySum[30], MonthSum[11] and HourSum[23].
    DaySum[day - 1] += value;
    ++DayCount[day - 1];
    MonthSum[month - 1] += value;
    ++MonthCount[month - 1];
    WeekdaySum[weekday - 1] += value;
    ++WeekdayCount[weekday - 1];
}

void TVIRN_SesStatGroup::Trim() {
    std::lock_guard hold(samplesLock_);
    // A negative KeepCount counts as 0; cast directly it would become a huge size and nothing
    // would be dropped. With KeepCount 70 and 75 samples, the 5 oldest go, and the totals still
    // include them.
    const auto keep = static_cast<std::size_t>(KeepCount < 0 ? 0 : KeepCount);
    while (samples_.size() > keep) samples_.pop_front();
}

std::vector<TVIRN_SesSample> TVIRN_SesStatGroup::Samples() const {
    std::lock_guard hold(samplesLock_);
    // The copy is made while the lock is held, so the caller can walk it while new samples arrive.
    return {samples_.begin(), samples_.end()};
}

int TVIRN_SesStatGroup::SampleCount() const {
    std::lock_guard hold(samplesLock_);
    return static_cast<int>(samples_.size());
}

// --- TVIRN_SesStat --------------------------------------------------------------------------------

TVIRN_SesStat::TVIRN_SesStat() {
    groups_.push_back(std::make_unique<TVIRN_SesStatGroup>("Response", TVIRN_SesStatGroup::KindDuration, 70));
    groups_.push_back(
        std::make_unique<TVIRN_SesStatGroup>("Net response", TVIRN_SesStatGroup::KindDuration, 100));
    groups_.push_back(std::make_unique<TVIRN_SesStatGroup>("Sendsize", TVIRN_SesStatGroup::KindSize, 50));
    groups_.push_back(std::make_unique<TVIRN_SesStatGroup>("Recvsize", TVIRN_SesStatGroup::KindSize, 50));
}

// The name must match exactly, case included. The group stays owned by groups_, so callers must
// not delete it.
TVIRN_SesStatGroup* TVIRN_SesStat::FindGroup(const std::string& name) const {
    for (const auto& group : groups_)
        if (group->Name == name) return group.get();
    return nullptr;
}

void TVIRN_SesStat::AddSample(const std::string& group, const std::string& user, double value,
                              const std::string& label) {
    TVIRN_SesStatGroup* target = FindGroup(group);
    if (!target) return;
    // A duration arrives as a date-time difference in days; it is kept in whole milliseconds,
    // truncated toward zero. The difference of two date-times of this century carries an error of
    // well under a microsecond, which would turn an exact 250 ms into 249; a microsecond of slack
    // absorbs it.
    if (target->Kind == TVIRN_SesStatGroup::KindDuration) {
        const double ms = value * 86400000.0;
        // The slack takes the sign of the value, so negative differences behave alike: -249.9999
        // becomes -250.0009 and is cut to -250.
        value = std::trunc(ms + std::copysign(1e-3, ms));
    }
    AddSampleValue(group, user, value, label);
}

void TVIRN_SesStat::AddSampleValue(const std::string& group, const std::string& user, double value,
                                   const std::string& label) {
    TVIRN_SesStatGroup* target = FindGroup(group);
    if (!target) return;
    std::lock_guard hold(lock_);
    // The time is read under the lock, so samples are queued in the order in which they were
    // stamped.
    target->Add(TVIRN_SesSample{Now(), value, user, label});
}

void TVIRN_SesStat::TrimSamples() {
    std::lock_guard hold(lock_);
    for (const auto& group : groups_) group->Trim();
}
