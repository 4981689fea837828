// The smallest complete application: a session module that holds the session manager, and a page
// module with one template page that shows a label and a button. Clicking the button posts the
// page; its handler changes the label, and the answer shows the new caption.
//
// Both modules are read from their descriptions, HelloPage.vdf and HelloSessions.vdf, which the
// build embeds into hello.so. Handlers are methods of the module classes,
// bound by name through the class registrations.
#include "framework/controls/VIRN_Label.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

namespace {

// The page module: every visitor gets an instance of its own.
class THelloPage : public TComponent {
  public:
    explicit THelloPage(TComponent* AOwner) : TComponent(AOwner) {}

    TVIRN_Session* Session() const { return dynamic_cast<TVIRN_Session*>(FindComponent("Session")); }

    void GreetClick(TObject*) {
        ++greetings_;
        dynamic_cast<TVIRN_Label&>(*FindComponent("Greeting"))
            .SetCaption("Hello, world! (" + std::to_string(greetings_) + ")");
    }

  private:
    int greetings_ = 0;  // clicks in this session
};

// The session module: one per loaded extension, holding the manager.
class THelloSessions : public TComponent {
  public:
    explicit THelloSessions(TComponent* AOwner) : TComponent(AOwner) {}
    // Ends the sessions while the handlers they call still exist.
    ~THelloSessions() override { DestroyComponents(); }

    void CreateSession(TVIRN_Session*& NewSession, TVIRN_CustomRequest*) {
        NewSession = CreateModule<THelloPage>(nullptr, ModuleDescription("HelloPage"))->Session();
    }
    void DestroySession(TVIRN_Session* Session) { delete Session->Owner(); }
};

const auto pageRegistration =
    TClassRegistrar<THelloPage, TComponent>("THelloPage").Handler("GreetClick", &THelloPage::GreetClick);
const auto sessionsRegistration = TClassRegistrar<THelloSessions, TComponent>("THelloSessions")
                                      .Handler("CreateSession", &THelloSessions::CreateSession)
                                      .Handler("DestroySession", &THelloSessions::DestroySession);

[[maybe_unused]] const bool registered = VIRN_RegisterSessionModule(
    [] { return CreateModule<THelloSessions>(nullptr, ModuleDescription("HelloSessions")); });

}  // namespace
