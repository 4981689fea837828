// The rows a query read, as one immutable block that any number of data sets may share.
//
// A provider fills a Snapshot once (columns, then the values row by row) and hands it out as
// std::shared_ptr<const Snapshot>; from then on nobody changes it. Data sets keep their own order,
// cursor and edited rows beside it (see TDataSet), so sharing never lets one data set see
// another's changes.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Variant.h"

enum TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftCurrency, ftDateTime, ftBoolean };

// One column of a result: its name as the database reports it, its type, for text the declared
// size in characters (0 when the database declares none), and the table column it reads (empty
// for a computed value).
struct ColumnInfo {
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    std::string Origin;
};

// What a reader derives from one column's values once for every data set that shares them (the
// texts a grid shows of them, say). It belongs to the snapshot and goes with it.
class SnapshotColumnCache {
  public:
    virtual ~SnapshotColumnCache() = default;
};

class Snapshot {
  public:
    explicit Snapshot(std::vector<ColumnInfo> columns) : columns_(std::move(columns)) { MakeCaches(); }
    // Row-major values, ColumnCount() a row.
    Snapshot(std::vector<ColumnInfo> columns, std::vector<Variant> values)
        : columns_(std::move(columns)), values_(std::move(values)) {
        MakeCaches();
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() {
        for (int column = 0; column < ColumnCount(); ++column)
            delete caches_[column].load(std::memory_order_relaxed);
    }

    const std::vector<ColumnInfo>& Columns() const { return columns_; }
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    int RowCount() const { return columns_.empty() ? 0 : static_cast<int>(values_.size() / columns_.size()); }
    const Variant& Value(int row, int column) const { return Row(row)[column]; }
    // The values of one row, ColumnCount() of them.
    const Variant* Row(int row) const { return values_.data() + static_cast<size_t>(row) * columns_.size(); }
    // The row whose values `values` points at, when it points at the start of one of this
    // snapshot's rows; -1 for any other pointer (a data set's edited copy of a row, say).
    int RowOf(const Variant* values) const {
        if (columns_.empty() || values < values_.data() || values >= values_.data() + values_.size())
            return -1;
        const std::size_t offset = static_cast<std::size_t>(values - values_.data());
        return offset % columns_.size() == 0 ? static_cast<int>(offset / columns_.size()) : -1;
    }

    // The cache kept for a column, nullptr before one is. Any thread may ask while others keep.
    const SnapshotColumnCache* ColumnCache(int column) const {
        return caches_[column].load(std::memory_order_acquire);
    }
    // Keeps `cache` for the column unless one is kept already (another thread's, made meanwhile),
    // and returns the one kept. A cache kept is never changed or replaced.
    const SnapshotColumnCache* KeepColumnCache(int column, std::unique_ptr<SnapshotColumnCache> cache) const {
        SnapshotColumnCache* kept = nullptr;
        if (caches_[column].compare_exchange_strong(kept, cache.get(), std::memory_order_acq_rel))
            return cache.release();
        return kept;
    }

    // Filling, before the snapshot is shared: values are appended row by row, left to right.
    void Reserve(size_t rows) { values_.reserve(rows * columns_.size()); }
    void Append(Variant value) { values_.push_back(std::move(value)); }

  private:
    void MakeCaches() { caches_ = std::make_unique<std::atomic<SnapshotColumnCache*>[]>(columns_.size()); }

    std::vector<ColumnInfo> columns_;  // the result's columns, in order
    std::vector<Variant> values_;      // row-major, ColumnCount() values a row
    // One a column, owned; set once each (the only thing that changes after the snapshot is shared).
    std::unique_ptr<std::atomic<SnapshotColumnCache*>[]> caches_;
};
