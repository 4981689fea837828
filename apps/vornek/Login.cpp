#include "apps/vornek/Login.h"

#include "framework/pages/VIRN_HTML.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Response.h"
#include "framework/request/VIRN_Utils.h"
#include "framework/script/VIRN_DBGrid.h"
#include "platform/db/ADODB.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

namespace {

const auto registration =
    TClassRegistrar<TfLogin, TComponent>("TfLogin")
        .Handler("VIRN_Button3AjaxStdEvent", &TfLogin::VIRN_Button3AjaxStdEvent)
        .Handler("VIRN_DBGrid1Columns2CellClick", &TfLogin::VIRN_DBGrid1Columns2CellClick);

}  // namespace

const TModuleDescription& TfLogin::Description() {
    return ModuleDescription("Login");
}

TVIRN_HTML* TfLogin::HTML1() const {
    return dynamic_cast<TVIRN_HTML*>(FindComponent("HTML1"));
}

TADOQuery* TfLogin::ADOQuery1() const {
    return dynamic_cast<TADOQuery*>(FindComponent("ADOQuery1"));
}

void TfLogin::VIRN_Button3AjaxStdEvent(TObject*, TVIRN_CustomRequest* Request,
                                       TVIRN_CustomResponse* Response) {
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
