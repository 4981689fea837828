#include "apps/quillet/UfMainWebModule.h"

#include "framework/controls/VIRN_Edit.h"
#include "framework/controls/VIRN_Label.h"
#include "framework/controls/VIRN_SectionObject.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_PageState.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Response.h"
#include "framework/script/VIRN_DBGrid.h"
#include "platform/db/ADODB.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/DateUtils.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

namespace {

const auto registration =
    TClassRegistrar<TfMainWebModule, TComponent>("TfMainWebModule")
        .Event("OnCreate", &TfMainWebModule::OnCreate)
        .Handler("DataModuleCreate", &TfMainWebModule::DataModuleCreate)
        .Handler("VIRN_Button4AjaxStdEvent", &TfMainWebModule::VIRN_Button4AjaxStdEvent)
        .Handler("VIRN_Edit1AjaxStdEvent", &TfMainWebModule::VIRN_Edit1AjaxStdEvent)
        .Handler("VIRN_ComboBox1AjaxStdEvent", &TfMainWebModule::VIRN_ComboBox1AjaxStdEvent)
        .Handler("VIRN_Button1UserClick", &TfMainWebModule::VIRN_Button1UserClick)
        .Handler("VIRN_Button6UserClick", &TfMainWebModule::VIRN_Button6UserClick)
        .Handler("VIRN_Button7UserClick", &TfMainWebModule::VIRN_Button7UserClick)
        .Handler("VIRN_DBGrid1Columns3CellClick", &TfMainWebModule::VIRN_DBGrid1Columns3CellClick)
        .Handler("VIRN_Timer1Timer", &TfMainWebModule::VIRN_Timer1Timer)
        .Handler("N5Click", &TfMainWebModule::N5Click)
        .Handler("SessionSaveState", &TfMainWebModule::SessionSaveState)
        .Handler("SessionRestoreState", &TfMainWebModule::SessionRestoreState);

// The AJAX reply of the edit box and of the combo box: the edit box's text as the browser sent it.
void ReplyEditText(TVIRN_CustomRequest* request, TVIRN_CustomResponse* response) {
    // The field read is that of the edit box even when the combo box raised the event. This works
    // because DataModuleCreate makes both controls send VIRN_Edit1; if the combo box were set to
    // send itself instead, this lookup would no longer match what the browser posts.
    response->Body.SetText(request->Fields.Values("VIRN_Edit1"));
}

}  // namespace

const TModuleDescription& TfMainWebModule::Description() {
    return ModuleDescription("UfMainWebModule");
}

// Gives the handlers typed access to a component of this module instance, so code running for one
// session reaches that session's controls and not another's. T may be a base class of the real
// component: DataModuleCreate asks for TVIRN_BaseEventSectionObject to treat a button, an edit box
// and a combo box alike.
template <class T>
T& TfMainWebModule::Part(const char* name) const {
    // A dynamic_cast of a null pointer yields null, so a name that is not found and a component of
    // another class both end in the exception below. Its message speaks of a missing name in
    // either case; when the name does exist in the description, check the class asked for.
    auto* part = dynamic_cast<T*>(FindComponent(name));
    if (!part) throw Exception(std::string("The page module has no ") + name);
    return *part;
}

// Hands out a reference to one string shared by every page module in the process, and the session
// module assigns through it. As a function-local static it is built on first use, so it does not
// depend on the initialization order of other source files. No lock guards it, which is why it has
// to be written before sessions start reading it.
std::string& TfMainWebModule::SiteConnectionString() {
    static std::string text;
    return text;
}

TVIRN_Session* TfMainWebModule::Client_User_Session() const {
    return &Part<TVIRN_Session>("Client_User_Session");
}

// The base class finishes its own work first, and OnCreate follows. The handler looks components
// up by name and changes their settings, so it has to run after the description has created them
// and filled in their properties; run earlier, its settings could be overwritten by those in the
// text.
void TfMainWebModule::Loaded() {
    TComponent::Loaded();
    // The event is empty if the description has no OnCreate line. The module would then load
    // without error, but its AJAX controls would stay unwired and its data sets would not be
    // opened here.
    if (OnCreate) OnCreate(this);
}

void TfMainWebModule::DataModuleCreate(TObject*) {
    auto& button4 = Part<TVIRN_BaseEventSectionObject>("VIRN_Button4").AjaxEventData();
    button4.SetSendObjNames(std::vector<std::string>{"VIRN_Button4", "VIRN_Button5"});
    button4.SetRecvObjName("VIRN_Edit1");
    for (const char* name : {"VIRN_Edit1", "VIRN_ComboBox1"}) {
        auto& data = Part<TVIRN_BaseEventSectionObject>(name).AjaxEventData();
        data.SetSendObjNames(std::string("VIRN_Edit1"));
        data.SetRecvObjName("VIRN_Label2");
    }
    if (!SiteConnectionString().empty())
        Part<TADOConnection>("ADOC1").SetConnectionString(SiteConnectionString());
    Part<TADOQuery>("ADOQuery1").Open();
    Part<TClientDataSet>("ClientDataSet1").Open();
}

void TfMainWebModule::VIRN_Button4AjaxStdEvent(TObject*, TVIRN_CustomRequest*,
                                               TVIRN_CustomResponse* Response) {
    Response->Body.SetText(DateTimeToStr(Now()));
}

void TfMainWebModule::VIRN_Edit1AjaxStdEvent(TObject*, TVIRN_CustomRequest* Request,
                                             TVIRN_CustomResponse* Response) {
    ReplyEditText(Request, Response);
}

// The chosen entry plays no part in the answer: with "abc" in the edit box, picking "1" or "2"
// replies "abc" both times.
void TfMainWebModule::VIRN_ComboBox1AjaxStdEvent(TObject*, TVIRN_CustomRequest* Request,
                                                 TVIRN_CustomResponse* Response) {
    ReplyEditText(Request, Response);
}

void TfMainWebModule::VIRN_Button1UserClick(TObject*) {
    Part<TVIRN_Label>("VIRN_Label2").SetCaption("test");
}

// Runs for a visitor's click and also for the countdown, since VIRN_Timer1Timer raises the click
// event of the same button. Paging is not done here: the grid names this button as its NextPgBtn
// in the description.
void TfMainWebModule::VIRN_Button6UserClick(TObject*) {
    TVIRN_JsCtrl::Current().AddAlert("test");
    TVIRN_JsCtrl::Current().AddAlert("hello");
}

// Passes the grid's selected values to the memo as its complete set of lines, so a second click
// shows the selection of that moment and does not append to the earlier list.
void TfMainWebModule::VIRN_Button7UserClick(TObject*) {
    Part<TVIRN_Memo>("VIRN_Memo1").SetLines(Part<TVIRN_DBGrid>("VIRN_DBGrid1").SelectValues());
}

// Bound to the fourth grid column. Numbering starts at zero, so Serial, RecNo and Check are 0, 1
// and 2, and OrderNo is 3. Inserting a column before it shifts that number, while the binding
// itself goes by the handler's name and keeps working.
void TfMainWebModule::VIRN_DBGrid1Columns3CellClick(TVIRN_DBGridColumn*, const std::string& KeyValue) {
    // Moves the cursor of the query that the grid displays, so the clicked order becomes the
    // current record. The key arrives as text and is wrapped in a Variant to be compared with the
    // integer column OrderNo. The result of Locate is not examined.
    Part<TADOQuery>("ADOQuery1").Locate("OrderNo", Variant(KeyValue));
}

void TfMainWebModule::VIRN_Timer1Timer(TObject*) {
    // The event is raised on the button, not by calling VIRN_Button6UserClick directly, so a
    // change of the button's OnUserClick also applies to the countdown. With an Interval of 60000
    // milliseconds this happens after 60 seconds, and the handler's two alerts are added then as
    // well.
    Part<TVIRN_BaseEventSectionObject>("VIRN_Button6").DoUserEvent(ueClick);
}

void TfMainWebModule::N5Click(TObject*) {
    TVIRN_JsCtrl::Current().AddAlert("click");
}

void TfMainWebModule::SessionSaveState(TVIRN_Session*, TVIRN_StateWriter& State) {
    const TStringList& checked = Part<TVIRN_DBGrid>("VIRN_DBGrid1").SelectValues();
    if (checked.Count() > 0) State.Write("Selection", checked.CommaText());
}

void TfMainWebModule::SessionRestoreState(TVIRN_Session*, const TVIRN_StateReader& State) {
    // The grid takes its checked rows as the browser posts them: a comma before every key.
    if (State.Has("Selection"))
        Part<TVIRN_DBGrid>("VIRN_DBGrid1").SetPostedValue("," + State.Read("Selection"));
}
