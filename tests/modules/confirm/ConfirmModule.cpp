// The confirm module, for the browser tests: one template page with a button whose confirmation
// question holds spaces and double quotes, and a label that the button's click, posted to the
// server, changes from "waiting" to "moved". Sessions are made from the description below.
#include <memory>
#include <string>

#include "framework/controls/VIRN_Label.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

const char* const kPage = R"(object ConfirmPage: TConfirmPage
  object Session1: TVIRN_Session
    MainBody = Page1
  end
  object Page1: TVIRN_HTML
    HTML = (
      '<HTML>'
      '<HEAD><TITLE>confirm</TITLE></HEAD>'
      '<BODY>'
      '<form name="[!--TEMPLATE BODYNAME--!]" action="[!--TEMPLATE MODULENAME--!]" method=POST>'
      '[!--TEMPLATE VIRNFORMADM--!]'
      '[!--TEMPLATE EVENTHANDLER--!]'
      '[!--TEMPLATE Button1--!]'
      '[!--TEMPLATE Label1--!]'
      '</form>'
      '</BODY>'
      '</HTML>')
    EnableTemplates = True
    HandleRequests = True
    ParentAndOrder = ('', -1)
  end
  object Button1: TVIRN_Button
    Caption = 'Move on'
    ConfirmMsg = 'Really "move" on?'
    OnUserClick = Button1UserClick
    ParentAndOrder = ('Page1', 0)
  end
  object Label1: TVIRN_Label
    Caption = 'waiting'
    ParentAndOrder = ('Page1', 1)
  end
end
)";

// The page module each session gets.
class TConfirmPage : public TComponent {
public:
    using TComponent::TComponent;
    void Button1UserClick(TObject*) {
        dynamic_cast<TVIRN_Label&>(*FindComponent("Label1")).SetCaption("moved");
    }
};

const auto registration = TClassRegistrar<TConfirmPage, TComponent>("TConfirmPage")
                              .Handler("Button1UserClick", &TConfirmPage::Button1UserClick);

[[maybe_unused]] const bool registered = VIRN_RegisterSessionModule([] {
    auto module = std::make_unique<TComponent>(nullptr);
    auto* manager = new TVIRN_SessionMgr(module.get());
    manager->SetName("ConfirmSessions");
    manager->OnCreateSession = [](TVIRN_Session*& session, TVIRN_CustomRequest*) {
        auto* page = CreateModule<TConfirmPage>(nullptr, kPage);
        session = dynamic_cast<TVIRN_Session*>(page->FindComponent("Session1"));
    };
    manager->OnDestroySession = [](TVIRN_Session* session) { delete session->Owner(); };
    return module.release();
});

}  // namespace
