// The orders demo's page module: every user session gets its own instance, created by the session
// module's create-session handler from the description compiled into the module.
//
// It holds the session Client_User_Session and two template bodies: the main page VIRN_HTML2
// (the menu bar, two tabs, a countdown that clicks "Next >" every minute, the orders grid with its
// pager buttons, which have hints and a confirmation, and its page combo box; the selection button,
// which lists the checked orders in its memo; two date edits with calendar buttons) and the AJAX
// page VIRN_HTML1 (a button that fetches the server's date and time into the edit box, and an edit
// box and a combo box whose changes copy the edit box's text into the label without a reload). The
// data components read the "orders" table of orders.db beside the module.
//
// The description is written as UTF-8 and converted to the module's code page once, the first time
// a page module is made (after the session module has set the code page).
#pragma once

#include <string>

#include "platform/vcl/Component.h"

class TModuleDescription;
class TVIRN_CustomRequest;
class TVIRN_CustomResponse;
class TVIRN_DBGridColumn;
class TVIRN_Session;
class TVIRN_StateReader;
class TVIRN_StateWriter;

class TfMainWebModule : public TComponent {
  public:
    // The description the module is created from, UfMainWebModule.vdf.
    static const TModuleDescription& Description();

    explicit TfMainWebModule(TComponent* AOwner) : TComponent(AOwner) {}

    // The orders database of a deployment, the site settings' ConnectString (set while the module
    // starts, before any session); empty: the connection of the description. It may hold a
    // password: never log it.
    static std::string& SiteConnectionString();

    // The session on this module.
    TVIRN_Session* Client_User_Session() const;

    // Runs once the description has been read (bound to DataModuleCreate).
    TNotifyEvent OnCreate;

    // Handlers bound by the description.
    void DataModuleCreate(TObject* Sender);
    void VIRN_Button4AjaxStdEvent(TObject* Sender, TVIRN_CustomRequest* Request,
                                  TVIRN_CustomResponse* Response);
    void VIRN_Edit1AjaxStdEvent(TObject* Sender, TVIRN_CustomRequest* Request,
                                TVIRN_CustomResponse* Response);
    void VIRN_ComboBox1AjaxStdEvent(TObject* Sender, TVIRN_CustomRequest* Request,
                                    TVIRN_CustomResponse* Response);
    void VIRN_Button1UserClick(TObject* Sender);
    void VIRN_Button6UserClick(TObject* Sender);
    void VIRN_Button7UserClick(TObject* Sender);
    void VIRN_DBGrid1Columns3CellClick(TVIRN_DBGridColumn* Column, const std::string& KeyValue);
    // The countdown reached zero: "Next >" is clicked, whatever its click handler is by then.
    void VIRN_Timer1Timer(TObject* Sender);
    void N5Click(TObject* Sender);
    // Session snapshots: the grid's checked rows, which the selection button lists, are kept
    // outside its published properties.
    void SessionSaveState(TVIRN_Session* Session, TVIRN_StateWriter& State);
    void SessionRestoreState(TVIRN_Session* Session, const TVIRN_StateReader& State);

  protected:
    void Loaded() override;

  private:
    // A component of the module by name, of the class the caller expects.
    template <class T>
    T& Part(const char* name) const;
};
