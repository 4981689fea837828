// The field dictionary's settings file, "vornek.ini" in the module's folder: name=value lines
// without sections, read once when the module starts.
//
//   ConnectString=Provider=PostgreSQL;Host=127.0.0.1;Database=vornek;User ID=web
//   DBPassword=secret
//   ProductName=Field Dictionary
//
//   TVornekSettings settings;
//   settings.SetText(fileText);
//   connection->SetConnectionString(settings.ConnectionString());
//
// A line's name is what stands before its first "=", its value all that follows, both as written
// (no spaces dropped: a password may hold them); names compare without regard to case and the first
// line of a name counts; lines without "=" (blank lines, comments) are skipped. The password is a
// secret: nothing here logs or shows it, and it leaves only inside ConnectionString.
#pragma once

#include <string>

class TVornekSettings {
  public:
    // Product name shown as the page title when the file names none.
    static const std::string DefaultProductName;

    // Replaces the settings with those of the file text (CR LF, LF or CR line ends).
    void SetText(const std::string& text);

    // The value of ConnectString, without a final ";".
    const std::string& ConnectString() const { return connectString_; }
    const std::string& DBPassword() const { return dbPassword_; }
    // ProductName, or DefaultProductName when it is missing or empty.
    const std::string& ProductName() const { return productName_; }

    // The connection string of the sessions' connections: empty without a ConnectString; a
    // provider string naming "Microsoft.Jet.OLEDB.4.0" (any case) with a password gets
    // ";Jet OLEDB:Database Password=" + password, every other one ";Password=" + password (an
    // empty password too).
    std::string ConnectionString() const;

  private:
    std::string connectString_;
    std::string dbPassword_;  // secret: never logged
    std::string productName_ = DefaultProductName;
};
