// sitecfg.so: a module whose session manager keeps its settings in "sitecfg.ini" beside the module
// (section "Session"), loading them at start and saving them at unload. Each new session counts
// the saved sequence "Visits" up by one and shows "<p>visit N</p>".
#include <string>

#include "framework/pages/VIRN_HTML.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

// Streams a session manager from text and gives each session its own page module. The registrar
// makes the class and its two handlers known by name, so that Description can bind the manager's
// events to them. CreateSession then builds a page from PageDescription and hands back the session
// inside it, and DestroySession frees that page again.
class TSettingsSite : public TComponent {
  public:
    using TComponent::TComponent;

    TVIRN_SessionMgr* Manager() const { return dynamic_cast<TVIRN_SessionMgr*>(FindComponent("SessionMgr")); }

    void CreateSession(TVIRN_Session*& session, TVIRN_CustomRequest*) {
        TVIRN_SessionMgr* mgr = Manager();
        int visits = 0;
        // With nothing saved yet, visits stays 0 and the first session stores and shows 1; a saved
        // 4 becomes 5.
        for (const TVIRN_Sequence& sequence : mgr->Sequences())
            if (sequence.Name == "Visits") visits = sequence.Value;
        mgr->SetSequence("Visits", ++visits, true);
        auto* page = CreateModule<TComponent>(nullptr, PageDescription);
        auto* body = dynamic_cast<TVIRN_HTML*>(page->FindComponent("Main"));
        body->HTML().SetText("<html><body><p>visit " + std::to_string(visits) + "</p></body></html>");
        session = dynamic_cast<TVIRN_Session*>(page->FindComponent("Session"));
    }
    // The session belongs to the page module made in CreateSession, so deleting the owner frees
    // the whole page and not just the session.
    void DestroySession(TVIRN_Session* session) { delete session->Owner(); }

    static const std::string Description;
    static const std::string PageDescription;
};

const std::string TSettingsSite::Description = R"(object Site: TSettingsSite
  object SessionMgr: TVIRN_SessionMgr
    OnCreateSession = CreateSession
    OnDestroySession = DestroySession
    Storage = storeIniFile
    StoragePath = 'sitecfg.ini'
    SectionName = 'Session'
    AutoLoad = True
    AutoSave = True
  end
end
)";

const std::string TSettingsSite::PageDescription = R"(object Page: TComponent
  object Session: TVIRN_Session
    MainBody = Main
  end
  object Main: TVIRN_HTML
    ParentAndOrder = ('', -1)
  end
end
)";

// Statics of one source file are initialised in order, so the class and handler names are known
// before the factory below is registered.
const auto registration = TClassRegistrar<TSettingsSite, TComponent>("TSettingsSite")
                              .Handler("CreateSession", &TSettingsSite::CreateSession)
                              .Handler("DestroySession", &TSettingsSite::DestroySession);

[[maybe_unused]] const bool registered = VIRN_RegisterSessionModule(
    [] { return CreateModule<TSettingsSite>(nullptr, TSettingsSite::Description); });

}  // namespace
