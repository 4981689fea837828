// widgets.so: an example module with a clickable picture and a string table. The picture
// (web/widgets/compass.png, 240 x 120: a blue west third, a grey middle strip, a green east third)
// has two hot spots; a click on one of them, or beside them, is reported in the label under the
// picture. The table of routes has a "Take n" button before each route; the route taken is reported
// in the label under the table.
//
// The session module (WidgetsSite.vdf) holds the manager; every visitor gets a page module made
// from WidgetsPage.vdf. The site setup sends browsers to "widgets/compass.png" beside the
// module's address and measures the file in the "web/widgets" folder beside the module.
#include <string>

#include "framework/controls/VIRN_Image.h"
#include "framework/controls/VIRN_Label.h"
#include "framework/controls/VIRN_Table.h"
#include "framework/core/VIRN_Setup.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

namespace {

// One visitor's page: the picture, its two hot spots and the label that tells what was hit; the
// routes table and the label that tells which route was taken.
class TWidgetsPage : public TComponent {
  public:
    using TComponent::TComponent;

    TVIRN_Session* Session() const { return dynamic_cast<TVIRN_Session*>(FindComponent("Session")); }

    void WestClick(TObject*) { Report("Result", "West hot spot clicked"); }
    void EastClick(TObject*) { Report("Result", "East hot spot clicked"); }
    void CompassMouseDown(TObject*, int x, int y) {
        Report("Result", "No hot spot at " + IntToStr(x) + ", " + IntToStr(y));
    }
    // The button of a route row: row 0 is the heading and has none, so only rows 1 and on are
    // routes; a posted row the table does not have changes nothing.
    void RoutesRowClick(TObject* Sender, int RowIndex) {
        const TVIRN_Table_Strings& routes = dynamic_cast<TVIRN_Table*>(Sender)->Cells();
        if (RowIndex < 1 || RowIndex >= routes.RowCount()) return;
        Report("Chosen", "Row " + IntToStr(RowIndex) + ": " + routes.GetString(0, RowIndex) + ", heading " +
                             routes.GetString(1, RowIndex));
    }

  private:
    void Report(const char* label, const std::string& text) {
        dynamic_cast<TVIRN_Label*>(FindComponent(label))->SetCaption(text);
    }
};

const auto pageRegistration = TClassRegistrar<TWidgetsPage, TComponent>("TWidgetsPage")
                                  .Handler("WestClick", &TWidgetsPage::WestClick)
                                  .Handler("EastClick", &TWidgetsPage::EastClick)
                                  .Handler("CompassMouseDown", &TWidgetsPage::CompassMouseDown)
                                  .Handler("RoutesRowClick", &TWidgetsPage::RoutesRowClick);

// The session module: the manager and how it makes and frees the visitors' pages.
class TWidgetsSite : public TComponent {
  public:
    using TComponent::TComponent;

    void CreateSession(TVIRN_Session*& session, TVIRN_CustomRequest*) {
        auto* page = CreateModule<TWidgetsPage>(nullptr, ModuleDescription("WidgetsPage"));
        // The picture lies beside the module; measured once the directory is known.
        auto* manager = dynamic_cast<TVIRN_SessionMgr*>(FindComponent("SessionMgr"));
        dynamic_cast<TVIRN_Setup*>(page->FindComponent("Setup"))
            ->SetLocalImagePath(manager->ModuleDirectory() + "web/widgets");
        dynamic_cast<TVIRN_Image*>(page->FindComponent("Compass"))->MeasureImage();
        session = page->Session();
    }
    void DestroySession(TVIRN_Session* session) { delete session->Owner(); }
};

const auto siteRegistration = TClassRegistrar<TWidgetsSite, TComponent>("TWidgetsSite")
                                  .Handler("CreateSession", &TWidgetsSite::CreateSession)
                                  .Handler("DestroySession", &TWidgetsSite::DestroySession);

[[maybe_unused]] const bool registered = VIRN_RegisterSessionModule(
    [] { return CreateModule<TWidgetsSite>(nullptr, ModuleDescription("WidgetsSite")); });

}  // namespace
