// The rows a query read, as one immutable block that any number of data sets may share.
//
// A provider fills a Snapshot once (columns, then the values row by row) and hands it out as
// std::shared_ptr<const Snapshot>; from then on nobody changes it. Data sets keep their own order,
// cursor and edited rows beside it (see TDataSet), so sharing never lets one data set see
// another's changes.
#pragma once

#include <cstddef>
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

class Snapshot {
public:
    explicit Snapshot(std::vector<ColumnInfo> columns) : columns_(std::move(columns)) {}
    // Row-major values, ColumnCount() a row.
    Snapshot(std::vector<ColumnInfo> columns, std::vector<Variant> values)
        : columns_(std::move(columns)), values_(std::move(values)) {}

    const std::vector<ColumnInfo>& Columns() const { return columns_; }
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    int RowCount() const { return columns_.empty() ? 0 : static_cast<int>(values_.size() / columns_.size()); }
    const Variant& Value(int row, int column) const { return Row(row)[column]; }
    // The values of one row, ColumnCount() of them.
    const Variant* Row(int row) const { return values_.data() + static_cast<size_t>(row) * columns_.size(); }

    // Filling, before the snapshot is shared: values are appended row by row, left to right.
    void Reserve(size_t rows) { values_.reserve(rows * columns_.size()); }
    void Append(Variant value) { values_.push_back(std::move(value)); }

private:
    std::vector<ColumnInfo> columns_;  // the result's columns, in order
    std::vector<Variant> values_;      // row-major, ColumnCount() values a row
};
