// widgets.so: an example module with a clickable picture and a string table. The picture
// (web/widgets/compass.png, 240 x 120: a blue west third, a grey middle strip, a green east third)
// has two hot spots; a click on one of them, or beside them, is reported in the label under the
// picture. The table of routes has a "Take n" button before each route; the route taken is reported
// in the label under the table.
//
// The session module holds the manager; every visitor gets a page module made from
// TWidgetsPage::Description. The site setup sends browsers to "widgets/compass.png" beside the
// module's address and measures the file in the "web/widgets" folder beside the module.
#include <string>

#include "framework/controls/VIRN_Image.h"
#include "framework/controls/VIRN_Label.h"
#include "framework/controls/VIRN_Table.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "framework/session/VIRN_SessionModule.h"
#include "framework/session/VIRN_Setup.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

// One visitor's page: the picture, its two hot spots and the label that tells what was hit; the
// routes table and the label that tells which route was taken.
class TWidgetsPage : public TComponent {
  public:
    using TComponent::TComponent;

    static const std::string Description;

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

const std::string TWidgetsPage::Description = R"(object WidgetsPage: TWidgetsPage
  object Session: TVIRN_Session
    MainBody = Main
  end
  object Setup: TVIRN_Setup
    ImagePath = 'widgets'
  end
  object Main: TVIRN_HTML
    ParentAndOrder = ('', -1)
    HandleRequests = True
    EnableTemplates = True
    HTML = (
      '<HTML><HEAD><TITLE>Widgets</TITLE></HEAD><BODY>'
      '<FORM NAME="[!--TEMPLATE BODYNAME--!]" ACTION="[!--TEMPLATE MODULENAME--!]" METHOD=POST>'
      '[!--TEMPLATE VIRNFORMADM--!]'
      '[!--TEMPLATE EVENTHANDLER--!]'
      '<P>Click the west or the east part of the picture.</P>'
      '<P>[!--TEMPLATE Compass--!]</P>'
      '<P>[!--TEMPLATE Result--!]</P>'
      '<P>Take one of the routes.</P>'
      '[!--TEMPLATE Routes--!]'
      '<P>[!--TEMPLATE Chosen--!]</P>'
      '</FORM></BODY></HTML>')
  end
  object Compass: TVIRN_Image
    ParentAndOrder = ('Main', 0)
    Setup = Setup
    ImageFile = 'compass.png'
    AltText = 'Compass'
    OnMouseDown = CompassMouseDown
  end
  object Result: TVIRN_Label
    ParentAndOrder = ('Main', 1)
    Caption = 'Nothing clicked yet'
  end
  object Routes: TVIRN_Table
    ParentAndOrder = ('Main', 2)
    Width = 0
    CanClick = True
    ClickText = 'Take %d'
    OnUserClick = RoutesRowClick
    TableStrings = (2, 4,
      'Route', 'Coast road', 'Hill pass', 'River path',
      'Heading', 'West', 'East', 'North')
  end
  object Chosen: TVIRN_Label
    ParentAndOrder = ('Main', 3)
    Caption = 'No route taken yet'
  end
  object West: TVIRN_HotSpot
    ImageParent = Compass
    X1 = 0
    Y1 = 0
    X2 = 100
    Y2 = 120
    OnUserClick = WestClick
  end
  object East: TVIRN_HotSpot
    ImageParent = Compass
    X1 = 140
    Y1 = 0
    X2 = 240
    Y2 = 120
    OnUserClick = EastClick
  end
end
)";

const auto pageRegistration = TClassRegistrar<TWidgetsPage, TComponent>("TWidgetsPage")
                                  .Handler("WestClick", &TWidgetsPage::WestClick)
                                  .Handler("EastClick", &TWidgetsPage::EastClick)
                                  .Handler("CompassMouseDown", &TWidgetsPage::CompassMouseDown)
                                  .Handler("RoutesRowClick", &TWidgetsPage::RoutesRowClick);

// The session module: the manager and how it makes and frees the visitors' pages.
class TWidgetsSite : public TComponent {
  public:
    using TComponent::TComponent;

    static const std::string Description;

    void CreateSession(TVIRN_Session*& session, TVIRN_CustomRequest*) {
        auto* page = CreateModule<TWidgetsPage>(nullptr, TWidgetsPage::Description);
        // The picture lies beside the module; measured once the directory is known.
        auto* manager = dynamic_cast<TVIRN_SessionMgr*>(FindComponent("SessionMgr"));
        dynamic_cast<TVIRN_Setup*>(page->FindComponent("Setup"))
            ->SetLocalImagePath(manager->ModuleDirectory() + "web/widgets");
        dynamic_cast<TVIRN_Image*>(page->FindComponent("Compass"))->MeasureImage();
        session = page->Session();
    }
    void DestroySession(TVIRN_Session* session) { delete session->Owner(); }
};

const std::string TWidgetsSite::Description = R"(object WidgetsSite: TWidgetsSite
  object SessionMgr: TVIRN_SessionMgr
    SiteName = 'Widgets'
    OnCreateSession = CreateSession
    OnDestroySession = DestroySession
  end
end
)";

const auto siteRegistration = TClassRegistrar<TWidgetsSite, TComponent>("TWidgetsSite")
                                  .Handler("CreateSession", &TWidgetsSite::CreateSession)
                                  .Handler("DestroySession", &TWidgetsSite::DestroySession);

[[maybe_unused]] const bool registered =
    VIRN_RegisterSessionModule([] { return CreateModule<TWidgetsSite>(nullptr, TWidgetsSite::Description); });

}  // namespace
