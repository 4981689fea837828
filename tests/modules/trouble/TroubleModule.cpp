// The trouble module, for the host's tests of failures: a page (TroublePage.vdf) whose Raise button
// throws from its handler and whose Crash button writes through a null pointer. The same code is
// also built with faulty copies of the page's description (faults/*/TroublePage.vdf), which must
// stop the module when it loads.
#include <memory>

#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

namespace {

class TTroublePage : public TComponent {
  public:
    using TComponent::TComponent;
    void RaiseClick(TObject*) { throw Exception("the Raise button raises"); }
    // Kept a frame of its own, so that a backtrace names it.
    [[gnu::noinline]] void CrashClick(TObject*) {
        volatile int* volatile target = nullptr;
        *target = 1;
    }
};

const auto registration = TClassRegistrar<TTroublePage, TComponent>("TTroublePage")
                              .Handler("RaiseClick", &TTroublePage::RaiseClick)
                              .Handler("CrashClick", &TTroublePage::CrashClick);

[[maybe_unused]] const bool registered = VIRN_RegisterSessionModule([] {
    auto module = std::make_unique<TComponent>(nullptr);
    auto* manager = new TVIRN_SessionMgr(module.get());
    manager->SetName("TroubleSessions");
    manager->OnCreateSession = [](TVIRN_Session*& session, TVIRN_CustomRequest*) {
        auto* page = CreateModule<TTroublePage>(nullptr, ModuleDescription("TroublePage"));
        session = dynamic_cast<TVIRN_Session*>(page->FindComponent("Session1"));
    };
    manager->OnDestroySession = [](TVIRN_Session* session) { delete session->Owner(); };
    return module.release();
});

}  // namespace
