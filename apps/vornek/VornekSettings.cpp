#include "apps/vornek/VornekSettings.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Classes.h"

const std::string TVornekSettings::DefaultProductName = "Vornek Field Dictionary";

void TVornekSettings::SetText(const std::string& text) {
    // Name=value lines as they stand: a value keeps every byte after the "=", spaces too, since a
    // password may hold them on purpose.
    TStringList lines;
    lines.SetText(text);
    connectString_ = lines.Values("ConnectString");
    if (!connectString_.empty() && connectString_.back() == ';') connectString_.pop_back();
    dbPassword_ = lines.Values("DBPassword");
    productName_ = lines.Values("ProductName");
    if (productName_.empty()) productName_ = DefaultProductName;
}

std::string TVornekSettings::ConnectionString() const {
    // Without a database there is nothing to put a password on.
    if (connectString_.empty()) return std::string();
    // Pos counts from 1, so 0 means not found.
    if (!dbPassword_.empty() && Pos("microsoft.jet.oledb.4.0", LowerCase(connectString_)) > 0)
        return connectString_ + ";Jet OLEDB:Database Password=" + dbPassword_;
    return connectString_ + ";Password=" + dbPassword_;
}
