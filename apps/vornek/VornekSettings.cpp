/*
 * Parses the settings text into three values and builds the sessions' connection string from two
 * of them. SetText has to run before ConnectionString, which is empty until then.
 */
#include "apps/vornek/VornekSettings.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Classes.h"

const std::string TVornekSettings::DefaultProductName = "Vornek Field Dictionary";

void TVornekSettings::SetText(const std::string& text) {
    TStringList lines;
    lines.SetText(text);
    // name=value with the spaces a hand-edited file tends to have around either part.
    TStringList values;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        // Only the first "=" separates: "ConnectString=Provider=SQLite" gives the name
        // "ConnectString" and the value "Provider=SQLite".
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = Trim(line.substr(0, equals));
        // The IndexOfName test makes the first line of a name win.
        if (!name.empty() && values.IndexOfName(name) < 0) values.Add(name + "=" + Trim(line.substr(equals + 1)));
    }
    connectString_ = values.Values("ConnectString");
    // ConnectionString adds its own ";" before the password, so a final one here would be doubled.
    if (!connectString_.empty() && connectString_.back() == ';') connectString_.pop_back();
    dbPassword_ = values.Values("DBPassword");
    productName_ = values.Values("ProductName");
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
