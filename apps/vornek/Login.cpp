/*
 * Holds the field dictionary's page as a text description together with the code bound to it.
 * TUserSession passes Description() to CreateModule, which builds the named components and ties
 * the handler names in the text to methods through the registration below. The grid reads its rows
 * through DataSource1 from ADOQuery1, so the query's current record is shared between the grid and
 * the cell click handler. The accessors find components by name on each call, so object names in
 * the description and in the code have to agree.
 */
#include "apps/vornek/Login.h"

#include "framework/pages/VIRN_HTML.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Response.h"
#include "framework/request/VIRN_Utils.h"
#include "framework/script/VIRN_DBGrid.h"
#include "platform/db/ADODB.h"
#include "platform/rtl/CodePage.h"
#include "platform/vcl/Properties.h"

namespace {

// The description as written, UTF-8. The page title is the manager variable PRODUCTNAME, which
// the session module fills from the settings file. The marker of the timer stays in the page: no
// component of that name exists.
const char* const kDescription = R"(object fLogin: TfLogin
  object HTML1: TVIRN_HTML
    HTML = (
      '<HTML>'
      ''
      '<HEAD>'
      '<META NAME="Generator" CONTENT="zeqVIRN v. 2.45">'
      '<meta http-equiv="Content-Type" content="text/html">'
      '<TITLE>[!--PRODUCTNAME--!]</TITLE>'
      '</HEAD>'
      ''
      '<BODY>'
      ''
      '<FORM name="[!--TEMPLATE BODYNAME--!]" action="[!--TEMPLATE MODULENAME--!]" method="POST">'
      '[!--TEMPLATE VIRNFORMADM--!]'
      '[!--TEMPLATE EVENTHANDLER--!]'
      '[!--TEMPLATE VIRN_Edit1--!]'
      '[!--TEMPLATE VIRN_Button1--!]'
      '[!--TEMPLATE VIRN_Label1--!]'
      '[!--TEMPLATE VIRN_Button2--!]'
      '[!--TEMPLATE VIRN_Button3--!]'
      '[!--TEMPLATE VIRN_ComboBox1--!]'
      '[!--TEMPLATE VIRN_Timer1--!]'
      '[!--TEMPLATE VIRN_DBGrid1--!]'
      '</FORM>'
      ''
      '</BODY>'
      ''
      '</HTML>')
    EnableTemplates = True
    HandleRequests = True
    UseSessionCookie = False
    CheckOutOfOrder = False
    UseJSfile = 'AjaxCtrl.js'
    ParentAndOrder = ('', -1)
  end
  object VIRN_Label1: TVIRN_Label
    Width = 99
    Height = 22
    Caption = 'VIRN_Label1'
    StyleID = 'VIRN_Label1'
    AutoSize = True
    Style = 'font-size: 8 pt; font-family: MS Sans Serif; color: #000000;'
    Font.Name = 'MS Sans Serif'
    Font.Size = 8
    ParentAndOrder = ('HTML1', 0)
  end
  object VIRN_Button1: TVIRN_Button
    Width = 61
    Height = 28
    Caption = '< Prior'
    ButtonType = btSubmit
    Disabled = True
    CtrlWH = True
    Style = 'width: 61; height: 28; font-size: 12pt; font-family: 細明體; color: #000000'
    Font.Name = '細明體'
    Font.Size = 12
    ParentAndOrder = ('HTML1', 1)
  end
  object VIRN_Edit1: TVIRN_Edit
    Width = 88
    Height = 24
    Text = 'VIRN_Edit1'
    Size = 10
    EmptyOK = True
    Style = 'width: 88; height: 24; font-size: 8 pt; font-family: MS Sans Serif; color: #000000;'
    Font.Name = 'MS Sans Serif'
    Font.Size = 8
    ParentAndOrder = ('HTML1', 2)
  end
  object VIRN_Button2: TVIRN_Button
    Width = 53
    Height = 28
    Caption = 'Next >'
    ButtonType = btSubmit
    Style = 'width: 101; height: 28; font-size: 8 pt; font-family: MS Sans Serif; color: #000000;'
    Font.Name = 'MS Sans Serif'
    Font.Size = 8
    ParentAndOrder = ('HTML1', 3)
  end
  object VIRN_Button3: TVIRN_Button
    Width = 101
    Height = 28
    Caption = 'VIRN_Button3'
    ButtonType = btButton
    AjaxEventData.SendObjNames = 'VIRN_Edit1'
    AjaxEventData.RecvObjName = 'VIRN_Button3'
    OnAjaxStdEvent = VIRN_Button3AjaxStdEvent
    Style = 'font-size: 8pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 8
    ParentAndOrder = ('HTML1', 4)
  end
  object VIRN_DBGrid1: TVIRN_DBGrid
    Style = 'font-size: 12pt; font-family: 細明體; color: #000000'
    Font.Name = '細明體'
    Font.Size = 12
    DataSource = DataSource1
    Columns = <
      item
        FieldName = 'SerialNum'
        Title.Caption = '序號'
        ValueType = vtSerial
      end
      item
        FieldName = 'FCheck'
        Title.Caption = '選'
        ValueType = vtCheckBox
      end
      item
        FieldName = 'TableName'
        OnCellClick = VIRN_DBGrid1Columns2CellClick
      end
      item
        CellProp.Alignment = taRightJustify
        FieldName = 'SerialNum'
      end
      item
        FieldName = 'FieldName'
      end
      item
        FieldName = 'FieldDesc'
      end
      item
        FieldName = 'FieldType'
      end
      item
        CellProp.Alignment = taRightJustify
        FieldName = 'FieldSize'
      end
      item
        CellProp.Alignment = taRightJustify
        FieldName = 'FieldScale'
      end
      item
        FieldName = 'FNotNull'
      end
      item
        FieldName = 'FDefault'
      end
      item
        FieldName = 'FCheck'
      end
      item
        FieldName = 'Remark'
      end
      item
        FieldName = 'CreateName'
      end
      item
        FieldName = 'CreateTime'
      end
      item
        FieldName = 'UpdateName'
      end
      item
        FieldName = 'UpdateTime'
      end>
    KeyFields = 'TableName;FieldName'
    KeySplit = '{+}'
    PagesCbBox = VIRN_ComboBox1
    PriorPgBtn = VIRN_Button1
    NextPgBtn = VIRN_Button2
    ParentAndOrder = ('HTML1', 5)
  end
  object VIRN_ComboBox1: TVIRN_ComboBox
    Width = 120
    Height = 24
    Lines = ('VIRN_ComboBox1')
    AutoButton = False
    SelIndex = -1
    DataReadOnly = True
    Style = 'font-size: 8pt; font-family: MS Sans Serif; color: #000000'
    Font.Name = 'MS Sans Serif'
    Font.Size = 8
    ParentAndOrder = ('HTML1', 6)
  end
  object ADOQuery1: TADOQuery
    ConnectionString = 'Provider=SQLite;Data Source=vornek.db'
    CursorType = ctStatic
    SQL = ('select * from CDField')
  end
  object DataSource1: TDataSource
    DataSet = ADOQuery1
  end
end
)";

// Nothing refers to this constant; it exists for the registration its initialiser performs when
// the module is loaded, before a page is created. The handler names are plain text the compiler
// cannot check against the description, so renaming a method means changing the string here and
// the event line there. Columns2 is the column's position counted from zero: SerialNum is 0,
// FCheck is 1 and TableName, which carries the OnCellClick line, is 2.
const auto registration = TClassRegistrar<TfLogin, TComponent>("TfLogin")
                              .Handler("VIRN_Button3AjaxStdEvent", &TfLogin::VIRN_Button3AjaxStdEvent)
                              .Handler("VIRN_DBGrid1Columns2CellClick", &TfLogin::VIRN_DBGrid1Columns2CellClick);

}  // namespace

// The local static is initialised by the first call, and C++ makes other threads wait until that
// is finished, so sessions starting together share one converted text. A code page set after that
// first call no longer changes it. The returned reference stays valid while the module is loaded.
const std::string& TfLogin::Description() {
    static const std::string text = ToModuleCodePage(kDescription);
    return text;
}

// The cast gives null when the component found has another type. TUserSession uses the result
// straight after creating the page, so the description must keep a TVIRN_HTML object of exactly
// this name.
TVIRN_HTML* TfLogin::HTML1() const { return dynamic_cast<TVIRN_HTML*>(FindComponent("HTML1")); }

// TUserSession gives this query its connection and opens it before the page is served; the cell
// click handler then moves within the opened rows. The name must match the TADOQuery object in the
// description.
TADOQuery* TfLogin::ADOQuery1() const { return dynamic_cast<TADOQuery*>(FindComponent("ADOQuery1")); }

// The field name read here is the one listed in AjaxEventData.SendObjNames, and RecvObjName
// decides where the reply goes, so these three places change together. With "abc" in the text box,
// the body becomes "abc" and so does the caption. The button is a btButton, not a btSubmit like
// the pager buttons, so the exchange does not post the whole form.
void TfLogin::VIRN_Button3AjaxStdEvent(TObject*, TVIRN_CustomRequest* Request, TVIRN_CustomResponse* Response) {
    // The reply replaces the button's caption: its receiver is the button itself.
    Response->Body.SetText(Request->Fields.Values("VIRN_Edit1"));
}

// Moves the query to the clicked row's record. The order of the values comes from KeyFields and
// the separator from KeySplit in the description; both must agree with the field list given to
// Locate and with the text replaced here.
void TfLogin::VIRN_DBGrid1Columns2CellClick(TVIRN_DBGridColumn*, const std::string& KeyValue) {
    // The key is TableName{+}FieldName; its values are split as comma text, so a name with a space
    // falls apart and matches no record.
    TStringList values;
    // Comma text splits at commas, so the separator is turned into one first:
    // "CDField{+}FieldType" becomes "CDField,FieldType", which gives "CDField" for TableName and
    // "FieldType" for FieldName.
    values.SetCommaText(ReplaceAll(KeyValue, "{+}", ","));
    std::vector<Variant> key;
    for (int i = 0; i < values.Count(); ++i) key.emplace_back(values[i]);
    ADOQuery1()->Locate("TableName;FieldName", key);
}
