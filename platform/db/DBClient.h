// The client data set and the provider that feeds it.
//
//   auto* provider = new TDataSetProvider(module);   provider->SetName("DataSetProvider1");
//   provider->SetDataSet(query);
//   auto* client = new TClientDataSet(module);
//   client->SetProviderName("DataSetProvider1");     // found among the owner's components
//   client->Open();                                  // the query's rows (opened when closed)
//   client->IndexDefs()->Add("ByCity", "ShipToCity;OrderNo", {});
//   client->IndexDefs()->Add("ByDateD", "SaleDate", {ixDescending});
//   client->SetIndexName("ByDateD");                 // reorders the view, moves to the first row
//
// Without a provider a client data set holds rows of its own: define FieldDefs, CreateDataSet,
// then Append and Post. Posts of a client data set stay in it; nothing is written back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/DB.h"

enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive };
using TIndexOptions = TSet<TIndexOption>;

// One index: a name, its fields separated by ";" and its options. ixDescending orders every
// field descending; ixCaseInsensitive compares texts without regard to ASCII case.
class TIndexDef {
  public:
    TIndexDef(std::string name, std::string fields, TIndexOptions options)
        : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}
    const std::string& Name() const { return name_; }
    const std::string& Fields() const { return fields_; }
    TIndexOptions Options() const { return options_; }

  private:
    std::string name_;
    std::string fields_;
    TIndexOptions options_;
};

class TIndexDefs {
  public:
    int Count() const { return static_cast<int>(items_.size()); }
    TIndexDef* Items(int index) const;
    // Raises EDatabaseError when an index of that name (without regard to case) exists.
    TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
    int IndexOf(const std::string& name) const;
    // Raises EDatabaseError "Index 'X' not found".
    TIndexDef* Find(const std::string& name) const;
    void Clear() { items_.clear(); }

  private:
    std::vector<std::unique_ptr<TIndexDef>> items_;
};

// The columns of a client data set that has no provider.
class TFieldDefs {
  public:
    int Count() const { return static_cast<int>(items_.size()); }
    const ColumnInfo& Items(int index) const { return items_.at(index); }
    void Add(const std::string& name, TFieldType type, int size = 0) {
        items_.push_back(ColumnInfo{name, type, size, {}});
    }
    void Clear() { items_.clear(); }

  private:
    std::vector<ColumnInfo> items_;
};

// Hands a data set's rows to client data sets. A data set with no local changes gives its shared
// snapshot itself; otherwise its rows, in its current order, with its edits.
class TDataSetProvider : public TComponent {
  public:
    explicit TDataSetProvider(TComponent* owner) : TComponent(owner) {}
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    // The rows; opens the data set when closed (and closes it again), re-reads it when `fresh`.
    std::shared_ptr<const Snapshot> Data(bool fresh);
    void Notification(TComponent* component, TOperation operation) override;

  private:
    TDataSet* dataSet_ = nullptr;  // reference, cleared by free-notification
};

class TClientDataSet : public TDataSet {
  public:
    explicit TClientDataSet(TComponent* owner) : TDataSet(owner) {}
    ~TClientDataSet() override { Close(); }

    // The name of a TDataSetProvider among the owner's components.
    const std::string& ProviderName() const { return providerName_; }
    void SetProviderName(const std::string& name);

    TIndexDefs* IndexDefs() { return &indexDefs_; }
    // The current index by name; setting it clears IndexFieldNames. Raises "Index 'X' not found"
    // (and keeps the previous index) on an open data set.
    const std::string& IndexName() const { return indexName_.Get(); }
    void SetIndexName(const std::string& name);
    // An ascending order on fields separated by ";"; setting it clears IndexName.
    const std::string& IndexFieldNames() const { return indexFieldNames_.Get(); }
    void SetIndexFieldNames(const std::string& names);

    TFieldDefs* FieldDefs() { return &fieldDefs_; }
    // Opens an empty data set with the columns of FieldDefs.
    void CreateDataSet();

  protected:
    std::shared_ptr<const Snapshot> OpenSnapshot(bool fresh) override;
    std::vector<TSortKey> InitialOrder() const override;

  private:
    std::vector<TSortKey> KeysOf(const std::string& indexName, const std::string& fieldNames) const;
    void Reorder(const std::string& indexName, const std::string& fieldNames);

    std::string providerName_;
    TIndexDefs indexDefs_;
    TOnDemand<std::string> indexName_;  // these two are set only to sort the rows
    TOnDemand<std::string> indexFieldNames_;
    TFieldDefs fieldDefs_;
};
