#include "framework/session/VIRN_Admin.h"

#include <fstream>
#include <mutex>

#include "platform/rtl/DateUtils.h"
#include "platform/vcl/Properties.h"

// Has to stand above the registration that reads it as a default: these globals are initialised
// from top to bottom.
const std::string TVIRN_Admin::DefaultLogoutHTML =
    "<CENTER><P><FONT SIZE=5><B>Bye. Have a nice day.</B></FONT></P></CENTER>";

namespace {

const bool loggingNames =
    RegisterEnum<TVIRN_Logging>("TVIRN_Logging", {"logNothing", "logLevel1", "logLevel2", "logAll"});

const bool registration = [] {
    auto registrar = TClassRegistrar<TVIRN_Admin, TComponent>("TVIRN_Admin");
    registrar.String("AdminUser", &TVIRN_Admin::AdminUser, &TVIRN_Admin::SetAdminUser, std::string("admin"))
        .String("AdminPassword", &TVIRN_Admin::AdminPassword, &TVIRN_Admin::SetAdminPassword, std::string())
        .String("LogoutHTML", &TVIRN_Admin::LogoutHTML, &TVIRN_Admin::SetLogoutHTML,
                TVIRN_Admin::DefaultLogoutHTML)
        .Boolean("Logging", &TVIRN_Admin::Logging, &TVIRN_Admin::SetLogging, false)
        .String("LogFile", &TVIRN_Admin::LogFile, &TVIRN_Admin::SetLogFile, std::string())
        .Enum("AutoLog", &TVIRN_Admin::AutoLog, &TVIRN_Admin::SetAutoLog, logNothing);
    RegisterStorageProperties(registrar);
    return true;
}();

}  // namespace

TVIRN_Admin::TVIRN_Admin(TComponent* AOwner) : TComponent(AOwner) {}

void TVIRN_Admin::WriteLog(std::string_view format, std::initializer_list<TVarRec> args) {
    // The explicit vector selects the other overload; passing args on unchanged would call this
    // one again without end.
    WriteLog(format, std::vector<TVarRec>(args));
}

void TVIRN_Admin::WriteLog(std::string_view format, const std::vector<TVarRec>& args) {
    if (!Logging()) return;
    const TFormatSettings& settings = FormatSettings();
    std::string line = FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat, Now()) + " " +
                       Format(format, args) + "\n";
    std::lock_guard hold(logLock_);
    // Opening for appending creates a missing file.
    std::ofstream out(logFile_, std::ios::out | std::ios::app | std::ios::binary);
    if (out) out << line;
    // Flushing here brings out a write error that the stream's destructor would swallow; the same
    // test catches a failed open.
    if (!out || !out.flush()) throw Exception("I/O error: cannot write the log file " + logFile_);
}
