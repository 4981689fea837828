// The uploads module, for the host's upload tests: every visitor gets a session whose page carries
// the session's identifier field, and a session holds at most two uploads (MaxSessionUploads).
// Posted fields steer it:
//   end=1      the session ends after this request
//   keep=NAME  the upload of field NAME is moved to its stored path + ".kept", as a handler that
//              keeps an upload does
#include <cstdio>
#include <memory>
#include <string>

#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_Request.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

const char* const kPage = R"(object UploadsPage: TUploadsPage
  object Session1: TVIRN_Session
    MainBody = Page1
  end
  object Page1: TVIRN_HTML
    HTML = (
      '<HTML><BODY>'
      '<form name="[!--TEMPLATE BODYNAME--!]" action="[!--TEMPLATE MODULENAME--!]" method=POST>'
      '[!--TEMPLATE VIRNFORMADM--!]'
      '</form>'
      '</BODY></HTML>')
    EnableTemplates = True
    ParentAndOrder = ('', -1)
  end
end
)";

class TUploadsPage : public TComponent {
  public:
    using TComponent::TComponent;
};

const auto registration = TClassRegistrar<TUploadsPage, TComponent>("TUploadsPage");

void BeforeRequest(TVIRN_Session* session) {
    const TVIRN_CustomRequest* request = session->Request();
    const std::string keep = request->Fields.Values("keep");
    if (!keep.empty()) {
        const std::string line = request->Fields.Values(keep);
        const std::string stored = line.substr(0, line.find("; Filename="));
        std::rename(stored.c_str(), (stored + ".kept").c_str());
    }
    if (request->Fields.Values("end") == "1") session->EndSession();
}

[[maybe_unused]] const bool registered = VIRN_RegisterSessionModule([] {
    auto module = std::make_unique<TComponent>(nullptr);
    auto* manager = new TVIRN_SessionMgr(module.get());
    manager->SetName("UploadSessions");
    manager->SetMaxSessionUploads(2);
    manager->OnCreateSession = [](TVIRN_Session*& session, TVIRN_CustomRequest*) {
        auto* page = CreateModule<TUploadsPage>(nullptr, kPage);
        session = dynamic_cast<TVIRN_Session*>(page->FindComponent("Session1"));
        session->BeforeProcessRequest = BeforeRequest;
    };
    manager->OnDestroySession = [](TVIRN_Session* session) { delete session->Owner(); };
    return module.release();
});

}  // namespace
