// AJAX events: controls that exchange values with the server without reloading the page.
//
// An edit box, combo box or button with an OnAjaxStdEvent handler writes a small client function
// while it renders. The function sends the values of the controls named in its AjaxEventData to the
// module and shows the reply text in the receiving element:
//
//   edit->AjaxEventData().SetEventKind(ekChange);
//   edit->AjaxEventData().SetSendObjNames(std::string("VIRN_Edit1"));
//   edit->AjaxEventData().SetRecvObjName("VIRN_Label2");
//   edit->OnAjaxStdEvent = [](TObject*, TVIRN_CustomRequest* rq, TVIRN_CustomResponse* rs) {
//       rs->Body.SetText(rq->Fields.Values("VIRN_Edit1"));
//   };
//
// The session manager hands every request of a live session to HandleAjaxRequest first; a request
// with the "_VIRN_AjaxEvent" field is answered there by the control's handler and nothing else runs.
// Browsers speak UTF-8 at this boundary: posted values reach the handler in the module's code page
// and the reply leaves as UTF-8.
#pragma once

#include <string>

#include "platform/vcl/Component.h"
#include "platform/vcl/Properties.h"

class TVIRN_BaseEventSectionObject;
class IVIRN_SessionContext;
class TVIRN_CustomRequest;
class TVIRN_CustomResponse;

// The client event that starts the call: the control's click script or its change script.
enum TEventKind { ekClick, ekChange };

// The server-side handler of a control's AJAX call.
using TAjaxNotifyEvent =
    TEventHandler<void(TObject* Sender, TVIRN_CustomRequest* Request, TVIRN_CustomResponse* Response)>;

// The AJAX settings of one control (an owned sub-object of every event section object).
class TAjaxEventData : public TPersistent {
  public:
    TEventKind EventKind() const { return eventKind_; }
    void SetEventKind(TEventKind kind) { eventKind_ = kind; }
    // Id of the page element that shows the reply.
    const std::string& RecvObjName() const { return recvObjName_; }
    void SetRecvObjName(const std::string& name) { recvObjName_ = name; }
    // The controls whose current values travel with the call: an empty string sends none, another
    // string that one control, an array each of its names in order.
    const TStringVariant& SendObjNames() const { return sendObjNames_; }
    void SetSendObjNames(const TStringVariant& names) { sendObjNames_ = names; }
    // Fixed query text appended after an "&", as written (for example a name=value pair).
    const std::string& SendKeyValue() const { return sendKeyValue_; }
    void SetSendKeyValue(const std::string& text) { sendKeyValue_ = text; }

    // The names SendObjNames sends, in order.
    std::vector<std::string> SendNames() const;

    void Assign(const TPersistent& source) override;

  private:
    TEventKind eventKind_ = ekClick;
    std::string recvObjName_;
    TStringVariant sendObjNames_ = std::string();
    std::string sendKeyValue_;
};

// Writes the control's AJAX function (when it has a handler) and its AjaxJavaScript, and hooks the
// function to the control's click or change script. On a template body the script goes to the
// request's script collector and the result is empty; elsewhere the result is a script block to
// put in front of the control.
std::string BuildAjaxScript(TVIRN_BaseEventSectionObject& control);

// Answers an AJAX request of a live session (locked by the caller): true when the request carried
// "_VIRN_AjaxEvent" and has been answered, false for an ordinary page request. Exceptions of the
// handler propagate to the caller.
bool HandleAjaxRequest(IVIRN_SessionContext* session, TVIRN_CustomRequest* request,
                       TVIRN_CustomResponse* response);
