#include "apps/quillet/UfMainWebModule.h"

#include "framework/controls/VIRN_Edit.h"
#include "framework/controls/VIRN_Label.h"
#include "framework/controls/VIRN_SectionObject.h"
#include "framework/pages/VIRN_PageState.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Response.h"
#include "framework/script/VIRN_DBGrid.h"
#include "framework/script/VIRN_JsObjects.h"
#include "platform/db/ADODB.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/vcl/Properties.h"

namespace {

// The description as written, UTF-8. Every control has the same font and style.
const char* const kDescription = R"(object fMainWebModule: TfMainWebModule
  OnCreate = DataModuleCreate
  object Client_User_Session: TVIRN_Session
    MainBody = VIRN_HTML2
    TimeOutLength = 600
    DoDetermineBrowser = False
    Stateless = False
    EnableCookies = True
    Produce = prodHTML
    VariableType = virnVarTypeStandard
    OnSaveState = SessionSaveState
    OnRestoreState = SessionRestoreState
  end
  object VIRN_HTML1: TVIRN_HTML
    HTML = (
      '[!--TEMPLATE VIRN_Button2--!][!--TEMPLATE VIRN_TabCtrl2--!][!--TEMPLATE VIRN_TabCtrl2--!]<HTML>'
      '<HEAD>'
      '<meta http-equiv="Content-Type" content="text/html; charset=BIG5">'
      '<META NAME="Generator" CONTENT="zeqVIRN v. 2.45">'
      '<TITLE>ENTER THE TITLE HERE</TITLE>'
      '</HEAD>'
      '<BODY>'
      '<form name="[!--TEMPLATE BODYNAME--!]" action="[!--TEMPLATE MODULENAME--!]" method=POST>'
      '[!--TEMPLATE VIRNFORMADM--!]'
      '[!--TEMPLATE EVENTHANDLER--!]'
      '[!--TEMPLATE VIRN_Button4--!]'
      '[!--TEMPLATE VIRN_ComboBox1--!]'
      '[!--TEMPLATE VIRN_Button5--!]'
      '[!--TEMPLATE VIRN_Label2--!]'
      '[!--TEMPLATE VIRN_Edit1--!]'
      '[!--TEMPLATE VIRN_Button1--!]'
      '[!--TEMPLATE VIRN_Button2--!]'
      '</form>'
      '</BODY>'
      '</HTML>')
    EnableTemplates = True
    HandleRequests = True
    UseSessionCookie = False
    CheckOutOfOrder = False
    UseJSfile = './AjaxCtrl.js'
    ParentAndOrder = ('', -1)
  end
  object VIRN_HTML2: TVIRN_HTML
    HTML = (
      '<HTML>'
      '<HEAD>'
      '<meta name="GENERATOR" content="Microsoft FrontPage 5.0">'
      '<meta http-equiv="content-type" content="text/xml">'
      '<TITLE>ENTER THE TITLE HERE</TITLE>'
      '</HEAD>'
      '<BODY>'
      '[!--TEMPLATE VIRN_MainMenu1--!]'
      '<form name="[!--TEMPLATE BODYNAME--!]" action="[!--TEMPLATE MODULENAME--!]" method=POST>'
      '[!--TEMPLATE VIRNFORMADM--!]'
      '[!--TEMPLATE EVENTHANDLER--!]'
      '[!--TEMPLATE VIRN_TabCtrl1--!]'
      '<table id="table1" border="0" cellpadding="0" cellspacing="0" width="100%">'
      '  <tr>'
      '    <td width="33%">[!--TEMPLATE VIRN_Timer1--!]</td>'
      '    <td width="33%">&#12288;</td>'
      '    <td width="34%">&#12288;</td>'
      '  </tr>'
      '  <tr>'
      '    <td width="100%" colspan="3">[!--TEMPLATE VIRN_Button3--!][!--TEMPLATE VIRN_Button6--!][!--TEMPLATE VIRN_ComboBox2--!]</td>'
      '  </tr>'
      '  <tr>'
      '    <td width="100%" colspan="3">'
      '[!--TEMPLATE VIRN_Button7--!][!--TEMPLATE VIRN_Memo1--!]'
      '[!--TEMPLATE VIRN_Edit2--!]'
      '[!--TEMPLATE VIRN_Edit3--!]'
      '    </td>'
      '  </tr>'
      '</table>'
      '<p align="center">[!--TEMPLATE VIRN_DBGrid1--!]'
      '</form>'
      '</BODY>'
      '</HTML>')
    EnableTemplates = True
    HandleRequests = True
    UseSessionCookie = False
    CheckOutOfOrder = False
    UseJSfile = 'AjaxCtrl.js'
    ParentAndOrder = ('', -1)
  end
  object VIRN_Button4: TVIRN_Button
    Width = 101
    Height = 28
    Caption = 'VIRN_Button4'
    ButtonType = btButton
    OnAjaxStdEvent = VIRN_Button4AjaxStdEvent
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML1', 0)
  end
  object VIRN_ComboBox1: TVIRN_ComboBox
    Width = 120
    Height = 24
    Lines = ('VIRN_ComboBox1' '1' '2')
    AjaxEventData.EventKind = ekChange
    OnAjaxStdEvent = VIRN_ComboBox1AjaxStdEvent
    AutoButton = False
    SelIndex = -1
    DataReadOnly = True
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML1', 1)
  end
  object VIRN_Button5: TVIRN_Button
    Caption = 'VIRN_Button5'
    ButtonType = btSubmit
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML1', 2)
  end
  object VIRN_Label2: TVIRN_Label
    Width = 99
    Height = 22
    Caption = 'VIRN_Label2'
    StyleID = 'VIRN_Label2'
    AutoSize = True
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML1', 3)
  end
  object VIRN_Edit1: TVIRN_Edit
    Width = 88
    Height = 24
    Text = 'VIRN_Edit1'
    Size = 10
    EmptyOK = True
    AjaxEventData.EventKind = ekChange
    OnAjaxStdEvent = VIRN_Edit1AjaxStdEvent
    FocusColor = clGradientActiveCaption
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML1', 4)
  end
  object VIRN_Button1: TVIRN_Button
    Caption = 'VIRN_Button1'
    ButtonType = btSubmit
    OnUserClick = VIRN_Button1UserClick
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML1', 5)
  end
  object VIRN_Button2: TVIRN_Button
    Caption = 'VIRN_Button2'
    ButtonType = btSubmit
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML1', 6)
  end
  object VIRN_DBGrid1: TVIRN_DBGrid
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    DataSource = DataSource1
    Columns = <
      item
        Title.Caption = 'Serial'
        ValueType = vtSerial
      end
      item
        Title.Caption = 'RecNo'
        ValueType = vtRecNo
      end
      item
        Title.Caption = 'Check'
        ValueType = vtCheckBox
      end
      item
        CellProp.Alignment = taRightJustify
        FieldName = 'OrderNo'
        OnCellClick = VIRN_DBGrid1Columns3CellClick
      end
      item
        CellProp.Alignment = taRightJustify
        FieldName = 'CustNo'
      end
      item
        FieldName = 'SaleDate'
      end
      item
        FieldName = 'ShipDate'
      end
      item
        CellProp.Alignment = taRightJustify
        FieldName = 'EmpNo'
      end
      item
        FieldName = 'ShipToContact'
      end
      item
        FieldName = 'ShipToAddr1'
      end
      item
        FieldName = 'ShipToAddr2'
      end
      item
        FieldName = 'ShipToCity'
      end
      item
        FieldName = 'ShipToState'
      end
      item
        FieldName = 'ShipToZip'
      end
      item
        FieldName = 'ShipToCountry'
      end
      item
        FieldName = 'ShipToPhone'
      end
      item
        FieldName = 'ShipVIA'
      end
      item
        FieldName = 'PO'
      end
      item
        FieldName = 'Terms'
      end
      item
        FieldName = 'PaymentMethod'
      end
      item
        CellProp.Alignment = taRightJustify
        FieldName = 'ItemsTotal'
      end
      item
        CellProp.Alignment = taRightJustify
        FieldName = 'TaxRate'
      end
      item
        CellProp.Alignment = taRightJustify
        FieldName = 'Freight'
      end
      item
        CellProp.Alignment = taRightJustify
        FieldName = 'AmountPaid'
      end>
    KeyFields = 'OrderNo'
    KeySplit = '{+}'
    PagesCbBox = VIRN_ComboBox2
    PriorPgBtn = VIRN_Button3
    NextPgBtn = VIRN_Button6
    ParentAndOrder = ('VIRN_HTML2', 0)
  end
  object VIRN_Button3: TVIRN_Button
    Width = 61
    Height = 28
    Caption = '< Prior'
    Hint = '移到上一頁'
    ShowHint = shQuestion
    ButtonType = btSubmit
    Disabled = True
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML2', 1)
  end
  object VIRN_Button6: TVIRN_Button
    Width = 53
    Height = 28
    Caption = 'Next >'
    Hint = '移到下一頁'
    ShowHint = shExclamation
    ButtonType = btButton
    Title = '確定要移到下一頁嗎?'
    ConfirmMsg = '確定要移到下一頁嗎?'
    OnUserClick = VIRN_Button6UserClick
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML2', 2)
  end
  object VIRN_ComboBox2: TVIRN_ComboBox
    Width = 120
    Height = 24
    Lines = ('VIRN_ComboBox2' '1')
    AutoButton = False
    SelIndex = -1
    DataReadOnly = False
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML2', 3)
  end
  object VIRN_Timer1: TVIRN_Timer
    Interval = 60000
    Caption = ' sec to next page.'
    OnTimer = VIRN_Timer1Timer
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML2', 4)
  end
  object VIRN_Memo1: TVIRN_Memo
    Width = 160
    Height = 90
    Lines = ('VIRN_Memo1')
    Cols = 20
    Rows = 5
    DataReadOnly = True
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML2', 5)
  end
  object VIRN_Button7: TVIRN_Button
    Width = 69
    Height = 28
    Caption = '選了哪些'
    ButtonType = btSubmit
    OnUserClick = VIRN_Button7UserClick
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML2', 6)
  end
  object VIRN_Edit2: TVIRN_Edit
    Text = 'VIRN_Edit2'
    Size = 10
    EmptyOK = True
    Hint = 'test ?'
    ShowHint = shQuestion
    CalendarImg = True
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML2', 7)
  end
  object VIRN_Edit3: TVIRN_Edit
    Text = 'VIRN_Edit3'
    Size = 10
    EmptyOK = True
    CalendarImg = True
    Style = 'font-size: 12pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 12
    ParentAndOrder = ('VIRN_HTML2', 8)
  end
  object VIRN_MainMenu1: TVIRN_MainMenu
    MainMenu = MainMenu1
    ParentAndOrder = ('VIRN_HTML2', 9)
  end
  object VIRN_TabCtrl1: TVIRN_TabCtrl
    TabMenus = <
      item
        MenuItemId = 'Menu_VIRN_DBGrid1'
        Caption = '資料'
        Form_Obj_Id = 'VIRN_DBGrid1'
      end
      item
        MenuItemId = 'Menu_table1'
        Caption = '測試'
        Form_Obj_Id = 'table1'
      end>
    Font.Name = 'MS Sans Serif'
    Font.Size = 8
    ParentAndOrder = ('VIRN_HTML2', 10)
  end
  object ADOC1: TADOConnection
    ConnectionString = 'Provider=SQLite;Data Source=orders.db'
    LoginPrompt = False
    Mode = cmShareDenyNone
  end
  object ADOQuery1: TADOQuery
    Connection = ADOC1
    CursorType = ctStatic
    SQL = ('select * from orders')
  end
  object DataSource1: TDataSource
    DataSet = ADOQuery1
  end
  object Table1: TADOQuery
    Connection = ADOC1
    CursorType = ctStatic
    SQL = ('select * from orders')
  end
  object DataSetProvider1: TDataSetProvider
    DataSet = Table1
  end
  object ClientDataSet1: TClientDataSet
    ProviderName = 'DataSetProvider1'
  end
  object MainMenu1: TMainMenu
    object N1: TMenuItem
      Caption = '檔案'
      object N4: TMenuItem
        Caption = '開啟'
      end
      object N5: TMenuItem
        Caption = '儲存'
        OnClick = N5Click
      end
    end
    object N3: TMenuItem
      Caption = '編輯'
      object N6: TMenuItem
        Caption = '剪下'
      end
      object N7: TMenuItem
        Caption = '貼上'
        object N10: TMenuItem
          Caption = '一般貼上'
        end
        object N11: TMenuItem
          Caption = '選擇貼上'
        end
      end
    end
    object N2: TMenuItem
      Caption = '視窗'
      object N8: TMenuItem
        Caption = '重疊'
      end
      object N9: TMenuItem
        Caption = '水平'
      end
    end
  end
end
)";

const auto registration = TClassRegistrar<TfMainWebModule, TComponent>("TfMainWebModule")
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
    response->Body.SetText(request->Fields.Values("VIRN_Edit1"));
}

}  // namespace

const std::string& TfMainWebModule::Description() {
    static const std::string text = ToModuleCodePage(kDescription);
    return text;
}

template <class T>
T& TfMainWebModule::Part(const char* name) const {
    auto* part = dynamic_cast<T*>(FindComponent(name));
    if (!part) throw Exception(std::string("The page module has no ") + name);
    return *part;
}

std::string& TfMainWebModule::SiteConnectionString() {
    static std::string text;
    return text;
}

TVIRN_Session* TfMainWebModule::Client_User_Session() const { return &Part<TVIRN_Session>("Client_User_Session"); }

void TfMainWebModule::Loaded() {
    TComponent::Loaded();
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
    if (!SiteConnectionString().empty()) Part<TADOConnection>("ADOC1").SetConnectionString(SiteConnectionString());
    Part<TADOQuery>("ADOQuery1").Open();
    Part<TClientDataSet>("ClientDataSet1").Open();
}

void TfMainWebModule::VIRN_Button4AjaxStdEvent(TObject*, TVIRN_CustomRequest*, TVIRN_CustomResponse* Response) {
    Response->Body.SetText(DateTimeToStr(Now()));
}

void TfMainWebModule::VIRN_Edit1AjaxStdEvent(TObject*, TVIRN_CustomRequest* Request, TVIRN_CustomResponse* Response) {
    ReplyEditText(Request, Response);
}

void TfMainWebModule::VIRN_ComboBox1AjaxStdEvent(TObject*, TVIRN_CustomRequest* Request,
                                                 TVIRN_CustomResponse* Response) {
    ReplyEditText(Request, Response);
}

void TfMainWebModule::VIRN_Button1UserClick(TObject*) { Part<TVIRN_Label>("VIRN_Label2").SetCaption("test"); }

void TfMainWebModule::VIRN_Button6UserClick(TObject*) {
    TVIRN_JsCtrl::Current().AddAlert("test");
    TVIRN_JsCtrl::Current().AddAlert("hello");
}

void TfMainWebModule::VIRN_Button7UserClick(TObject*) {
    Part<TVIRN_Memo>("VIRN_Memo1").SetLines(Part<TVIRN_DBGrid>("VIRN_DBGrid1").SelectValues());
}

void TfMainWebModule::VIRN_DBGrid1Columns3CellClick(TVIRN_DBGridColumn*, const std::string& KeyValue) {
    Part<TADOQuery>("ADOQuery1").Locate("OrderNo", Variant(KeyValue));
}

void TfMainWebModule::VIRN_Timer1Timer(TObject*) {
    Part<TVIRN_BaseEventSectionObject>("VIRN_Button6").DoUserEvent(ueClick);
}

void TfMainWebModule::N5Click(TObject*) { TVIRN_JsCtrl::Current().AddAlert("click"); }

void TfMainWebModule::SessionSaveState(TVIRN_Session*, TVIRN_StateWriter& State) {
    const TStringList& checked = Part<TVIRN_DBGrid>("VIRN_DBGrid1").SelectValues();
    if (checked.Count() > 0) State.Write("Selection", checked.CommaText());
}

void TfMainWebModule::SessionRestoreState(TVIRN_Session*, const TVIRN_StateReader& State) {
    // The grid takes its checked rows as the browser posts them: a comma before every key.
    if (State.Has("Selection")) Part<TVIRN_DBGrid>("VIRN_DBGrid1").SetPostedValue("," + State.Read("Selection"));
}
