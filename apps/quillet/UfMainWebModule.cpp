#include "apps/quillet/UfMainWebModule.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Properties.h"

const std::string TfMainWebModule::Description = R"(object fMainWebModule: TfMainWebModule
  object Client_User_Session: TVIRN_Session
    MainBody = VIRN_HTML2
    TimeOutLength = 600
    DoDetermineBrowser = False
    Stateless = False
    EnableCookies = True
    Produce = prodHTML
    VariableType = virnVarTypeStandard
  end
  object VIRN_HTML2: TQuilletStartPage
  end
end
)";

namespace {

const auto pageRegistration = TClassRegistrar<TQuilletStartPage, TVIRN_Body>("TQuilletStartPage");
const auto moduleRegistration = TClassRegistrar<TfMainWebModule, TComponent>("TfMainWebModule");

}  // namespace

void TQuilletStartPage::RenderHTML(std::string& out) {
    DoShow();
    const TVIRN_Session* session = Session();
    const std::string id = IntToStr(SessionID()) + ":" + Name();
    out = "<HTML>\r\n<HEAD>\r\n<TITLE>quillet</TITLE>\r\n</HEAD>\r\n<BODY>\r\n"
          "<form name=\"" + Name() + "\" action=\"" + ModuleFileName() + "\" method=POST>\r\n"
          "<input type=\"hidden\" name=\"_VIRN_SESSIONID\" value=\"" + id + "\">\r\n"
          "<p>Session " + IntToStr(SessionID()) + ", request " + IntToStr(session ? session->HitCount() : 0) +
          ".</p>\r\n"
          "<input type=\"submit\" value=\"Again\">\r\n"
          "</form>\r\n</BODY>\r\n</HTML>";
}

TVIRN_Session* TfMainWebModule::Client_User_Session() const {
    return dynamic_cast<TVIRN_Session*>(FindComponent("Client_User_Session"));
}
