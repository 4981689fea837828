// The field dictionary's page module: every user session gets its own instance, created by its
// TUserSession from the description compiled into the module.
//
// It holds the template body HTML1 with the text box, the pager buttons, the label, the AJAX button
// VIRN_Button3 (it sends the text box's content and shows the reply as its own caption), the grid
// VIRN_DBGrid1 of field definitions and its page combo box, and the query ADOQuery1 over the field
// definitions ("CDField") with its data source. The description is written as UTF-8 and converted to the
// module's code page once, the first time a page module is made (after the session module has set the code
// page).
#pragma once

#include <string>

#include "platform/vcl/Component.h"

class TADOQuery;
class TModuleDescription;
class TVIRN_CustomRequest;
class TVIRN_CustomResponse;
class TVIRN_DBGridColumn;
class TVIRN_HTML;

class TfLogin : public TComponent {
  public:
    // The description the module is created from, Login.vdf.
    static const TModuleDescription& Description();

    explicit TfLogin(TComponent* AOwner) : TComponent(AOwner) {}

    TVIRN_HTML* HTML1() const;
    TADOQuery* ADOQuery1() const;

    // Handlers bound by the description.
    void VIRN_Button3AjaxStdEvent(TObject* Sender, TVIRN_CustomRequest* Request,
                                  TVIRN_CustomResponse* Response);
    void VIRN_DBGrid1Columns2CellClick(TVIRN_DBGridColumn* Column, const std::string& KeyValue);
};
