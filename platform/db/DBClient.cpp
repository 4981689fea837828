/*
 * Supplies a client data set with rows, either from another data set through a provider or from
 * its own field definitions, and sorts them by a named index or a list of fields. Opening or
 * refreshing asks OpenSnapshot for rows; with a provider name set, that finds the provider and
 * takes the current rows of its data set. The order is kept as two texts, an index name and field
 * names, which KeysOf turns into sort keys. While the data set is closed these texts are only
 * stored, and they are resolved once its columns are known.
 */
#include "platform/db/DBClient.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

namespace {

[[maybe_unused]] const auto kProviderRegistration =
    TClassRegistrar<TDataSetProvider, TComponent>("TDataSetProvider")
        .Reference("DataSet", &TDataSetProvider::DataSet, &TDataSetProvider::SetDataSet);

[[maybe_unused]] const auto kClientRegistration =
    TClassRegistrar<TClientDataSet, TDataSet>("TClientDataSet")
        .String("ProviderName", &TClientDataSet::ProviderName, &TClientDataSet::SetProviderName, "")
        .String("IndexName", &TClientDataSet::IndexName, &TClientDataSet::SetIndexName, "")
        .String("IndexFieldNames", &TClientDataSet::IndexFieldNames, &TClientDataSet::SetIndexFieldNames, "");

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TIndexDefs

TIndexDef* TIndexDefs::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EDatabaseError(Format("Index definition out of range (%d)", {index}));
    return items_[index].get();
}

// Names are unique without regard to case. The returned pointer stays good as the list grows,
// because the vector holds owning pointers and not the definitions themselves.
TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
    if (IndexOf(name) >= 0) throw EDatabaseError("Index '" + name + "' already exists");
    items_.push_back(std::make_unique<TIndexDef>(name, fields, options));
    return items_.back().get();
}

int TIndexDefs::IndexOf(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(items_[i]->Name(), name)) return i;
    return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
    const int i = IndexOf(name);
    if (i < 0) throw EDatabaseError("Index '" + name + "' not found");
    return items_[i].get();
}

// ---------------------------------------------------------------------------------------------------
// TDataSetProvider

void TDataSetProvider::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) RemoveFreeNotification(dataSet_);
    dataSet_ = dataSet;
    if (dataSet_) FreeNotification(dataSet_);
}

void TDataSetProvider::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Forgets a data set that is being destroyed, so a later Data raises an error and does not
    // follow a dangling pointer.
    if (operation == opRemove && component == dataSet_) dataSet_ = nullptr;
}

// Leaves the source as it found it: a closed one is opened just for the read. An open one gives
// its rows with its local edits, reread first only when fresh is set.
std::shared_ptr<const Snapshot> TDataSetProvider::Data(bool fresh) {
    if (!dataSet_) throw EDatabaseError("The provider " + Name() + " has no DataSet");
    const bool wasActive = dataSet_->Active();
    if (!wasActive) {
        dataSet_->Open();
        // Open can return without opening, since Active set while a module's description is read
        // waits for Loaded.
        if (!dataSet_->Active())
            throw EDatabaseError("The data set of the provider " + Name() + " is not open yet");
    } else if (fresh) {
        dataSet_->Refresh();
    }
    // Must come before Close; the shared pointer keeps the rows alive afterwards.
    std::shared_ptr<const Snapshot> rows = dataSet_->CurrentRows();
    if (!wasActive) dataSet_->Close();
    return rows;
}

// ---------------------------------------------------------------------------------------------------
// TClientDataSet

void TClientDataSet::SetProviderName(const std::string& name) {
    if (name == providerName_) return;
    // The rows held came from the old source, so they are dropped. The new name is used at the
    // next open.
    if (Active()) Close();
    providerName_ = name;
}

void TClientDataSet::CreateDataSet() {
    CheckInactive();
    if (fieldDefs_.Count() == 0) throw EDatabaseError("Cannot create a data set without field definitions");
    Open();
}

std::shared_ptr<const Snapshot> TClientDataSet::OpenSnapshot(bool fresh) {
    if (!providerName_.empty() && (fresh || !Active())) {
        auto* provider =
            dynamic_cast<TDataSetProvider*>(Owner() ? Owner()->FindComponent(providerName_) : nullptr);
        // A missing component and one of another type both end here, as the cast gives null for
        // either.
        if (!provider) throw EDatabaseError("Provider '" + providerName_ + "' not found");
        return provider->Data(fresh);
    }
    // Rows of its own: read again, they are what the data set already holds.
    if (Active()) return CurrentRows();
    if (fieldDefs_.Count() == 0) throw EDatabaseError("Missing data provider or field definitions");
    std::vector<ColumnInfo> columns;
    for (int i = 0; i < fieldDefs_.Count(); ++i) columns.push_back(fieldDefs_.Items(i));
    // A snapshot with columns but no rows.
    return std::make_shared<Snapshot>(std::move(columns));
}

// A non-empty index name wins over fieldNames, and its options apply to every key. Plain field
// names sort ascending and case-sensitively.
std::vector<TSortKey> TClientDataSet::KeysOf(const std::string& indexName,
                                             const std::string& fieldNames) const {
    std::string fields = fieldNames;
    bool descending = false, caseInsensitive = false;
    if (!indexName.empty()) {
        const TIndexDef* def = indexDefs_.Find(indexName);
        fields = def->Fields();
        descending = def->Options().Contains(ixDescending);
        caseInsensitive = def->Options().Contains(ixCaseInsensitive);
    }
    std::vector<TSortKey> keys;
    // "Name; Date" has 10 characters: the first pass takes "Name" and sets start to 5, the second
    // trims " Date" and sets start to 11, ending the loop. Empty pieces are skipped, so an empty
    // text gives no keys and keeps the snapshot's order.
    for (size_t start = 0; start <= fields.size();) {
        size_t semi = fields.find(';', start);
        const std::string name =
            Trim(fields.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        start = semi == std::string::npos ? fields.size() + 1 : semi + 1;
        if (!name.empty()) keys.push_back(TSortKey{OrderField(name), descending, caseInsensitive});
    }
    return keys;
}

// Names stored while closed are first checked here, so an unknown one makes the open fail.
std::vector<TSortKey> TClientDataSet::InitialOrder() const {
    return KeysOf(indexName_.Get(), indexFieldNames_.Get());
}

void TClientDataSet::Reorder(const std::string& indexName, const std::string& fieldNames) {
    if (!Active()) {
        indexName_.Set(indexName);
        indexFieldNames_.Set(fieldNames);
        return;
    }
    std::vector<TSortKey> keys = KeysOf(indexName, fieldNames);  // raises before anything changes
    indexName_.Set(indexName);
    indexFieldNames_.Set(fieldNames);
    SetOrder(keys);
}

// Passing an empty field list clears IndexFieldNames, so at most one of the two properties sets
// the order.
void TClientDataSet::SetIndexName(const std::string& name) {
    Reorder(name, std::string());
}

void TClientDataSet::SetIndexFieldNames(const std::string& names) {
    Reorder(std::string(), names);
}
