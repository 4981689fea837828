// The tally module: one template page whose button counts its clicks in a label ("clicks 0",
// "clicks 1", ...), one count per session. Sessions live in whatever session store the host's
// environment names, so that a count must go on across a restart or an upgrade with no click lost
// and none counted twice. Sessions are made from TallyPage.vdf.
#include <memory>
#include <string>

#include "framework/controls/VIRN_Label.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

namespace {

// The page module each session gets.
class TTallyPage : public TComponent {
  public:
    using TComponent::TComponent;
    void Button1UserClick(TObject*) {
        auto& label = dynamic_cast<TVIRN_Label&>(*FindComponent("Label1"));
        const std::string prefix = "clicks ";
        label.SetCaption(prefix + std::to_string(StrToIntDef(label.Caption().substr(prefix.size()), 0) + 1));
    }
};

const auto registration = TClassRegistrar<TTallyPage, TComponent>("TTallyPage")
                              .Handler("Button1UserClick", &TTallyPage::Button1UserClick);

[[maybe_unused]] const bool registered = VIRN_RegisterSessionModule([] {
    auto module = std::make_unique<TComponent>(nullptr);
    auto* manager = new TVIRN_SessionMgr(module.get());
    manager->SetName("TallySessions");
    manager->OnCreateSession = [](TVIRN_Session*& session, TVIRN_CustomRequest*) {
        auto* page = CreateModule<TTallyPage>(nullptr, ModuleDescription("TallyPage"));
        session = dynamic_cast<TVIRN_Session*>(page->FindComponent("Session1"));
    };
    manager->OnDestroySession = [](TVIRN_Session* session) { delete session->Owner(); };
    return module.release();
});

}  // namespace
