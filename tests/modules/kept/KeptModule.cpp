// The kept module: a template page with a button and a label, and a note component whose text
// property is named by KEPT_NOTE_PROPERTY, so that two builds differ in one published property.
// The button's click sets the label to "moved" and the note's text to "changed"; the page shows
// both. Sessions live in whatever session store the host's environment names.
#include <memory>
#include <string>

#include "framework/controls/VIRN_Label.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

const char* const kPage = R"(object KeptPage: TKeptPage
  object Session1: TVIRN_Session
    MainBody = Page1
  end
  object Page1: TVIRN_HTML
    HTML = (
      '<HTML><BODY>'
      '<form name="[!--TEMPLATE BODYNAME--!]" action="[!--TEMPLATE MODULENAME--!]" method=POST>'
      '[!--TEMPLATE VIRNFORMADM--!]'
      '[!--TEMPLATE EVENTHANDLER--!]'
      '[!--TEMPLATE Button1--!]'
      '[!--TEMPLATE Label1--!]'
      '</form>'
      '</BODY></HTML>')
    EnableTemplates = True
    HandleRequests = True
    ParentAndOrder = ('', -1)
  end
  object Button1: TVIRN_Button
    Caption = 'Move on'
    OnUserClick = Button1UserClick
    ParentAndOrder = ('Page1', 0)
  end
  object Label1: TVIRN_Label
    Caption = 'waiting'
    ParentAndOrder = ('Page1', 1)
  end
  object Note1: TKeptNote
  end
end
)";

// A plain component with one published text.
class TKeptNote : public TComponent {
  public:
    using TComponent::TComponent;
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text) { text_ = text; }

  private:
    std::string text_ = "fresh";
};

class TKeptPage : public TComponent {
  public:
    using TComponent::TComponent;
    void Button1UserClick(TObject*) {
        dynamic_cast<TVIRN_Label&>(*FindComponent("Label1")).SetCaption("moved");
        dynamic_cast<TKeptNote&>(*FindComponent("Note1")).SetText("changed");
    }
};

const auto noteRegistration =
    TClassRegistrar<TKeptNote, TComponent>("TKeptNote")
        .String(KEPT_NOTE_PROPERTY, &TKeptNote::Text, &TKeptNote::SetText, std::string("fresh"));
const auto pageRegistration = TClassRegistrar<TKeptPage, TComponent>("TKeptPage")
                                  .Handler("Button1UserClick", &TKeptPage::Button1UserClick);

[[maybe_unused]] const bool registered = VIRN_RegisterSessionModule([] {
    auto module = std::make_unique<TComponent>(nullptr);
    auto* manager = new TVIRN_SessionMgr(module.get());
    manager->SetName("KeptSessions");
    manager->OnCreateSession = [](TVIRN_Session*& session, TVIRN_CustomRequest*) {
        auto* page = CreateModule<TKeptPage>(nullptr, kPage);
        session = dynamic_cast<TVIRN_Session*>(page->FindComponent("Session1"));
    };
    manager->OnDestroySession = [](TVIRN_Session* session) { delete session->Owner(); };
    return module.release();
});

}  // namespace
