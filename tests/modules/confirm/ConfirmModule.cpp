// The confirm module, for the browser tests: one template page with a button whose confirmation
// question holds spaces and double quotes, and a label that the button's click, posted to the
// server, changes from "waiting" to "moved". Sessions are made from ConfirmPage.vdf.
#include <memory>
#include <string>

#include "framework/controls/VIRN_Label.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

namespace {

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
        auto* page = CreateModule<TConfirmPage>(nullptr, ModuleDescription("ConfirmPage"));
        session = dynamic_cast<TVIRN_Session*>(page->FindComponent("Session1"));
    };
    manager->OnDestroySession = [](TVIRN_Session* session) { delete session->Owner(); };
    return module.release();
});

}  // namespace
