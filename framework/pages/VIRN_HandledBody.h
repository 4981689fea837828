// The event-handling body: the post protocol of a page.
//
// When the browser posts a page back, its body applies the posted field values to the page's
// controls and then runs the events the user triggered, in the order the browser reported them.
// Template bodies and generated forms derive from TVIRN_Handled_Body; an application only assigns
// the events it needs:
//
//   body->OnSubmitForm = [](TObject*, TVIRN_CustomRequest*, bool& processEvents) {
//       processEvents = userMayAct;              // values are applied already; events not yet
//   };
//   body->OnUserCallback = [](TObject*, const std::string& data) { ... };  // entries 90:...:data
//
// The post carries, besides the controls' own fields, the framework fields: "_VIRN_SESSIONID"
// (identifier:body), "_VIRN_EVENTID" (event entries code:trigger:data joined by ";"),
// "_VIRN_FORMSUBMITCOUNT" (the out-of-order check), the client timings, "_VIRN_FRAME",
// "_VIRN_STAMP" and "_VIRN_DATA". Controls take part through the interfaces of VIRN_Dispatch.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/pages/VIRN_Body.h"

class TStrings;
class TVIRN_CustomRequest;

// Lines that a body sets in one list on every rendering, each as TStrings::SetValue sets it: the
// first line of its name replaced, or one appended. The slots remember where the lines went, and
// while the list has changed by nothing but these sets since, each line is found there without a
// look-up by name. Every set is still a change of the list, with its notification.
class TVIRN_KnownLines {
  public:
    explicit TVIRN_KnownLines(int slots) : lines_(static_cast<std::size_t>(slots), -1) {}
    void Set(TStrings& list, int slot, std::string_view name, std::string_view value);

  private:
    const TStrings* list_ = nullptr;  // the list the slots are lines of; null: none known
    unsigned long long changes_ = 0;  // its ChangeCount after the last set
    std::vector<int> lines_;          // per slot: its line, or -1
};

class TVIRN_Handled_Body : public TVIRN_Body {
  public:
    using TOutOfOrderEvent = TEventHandler<void(TObject* Sender, TVIRN_CustomRequest* Request,
                                                bool& DoSetProperties, bool& DoProcessEvents)>;
    using TSubmitFormEvent =
        TEventHandler<void(TObject* Sender, TVIRN_CustomRequest* Request, bool& ProcessEvents)>;
    using TUserCallbackEvent = TEventHandler<void(TObject* Sender, const std::string& Data)>;
    using TProcessParameterEvent = TEventHandler<void(TObject* Sender, std::string& ParamName,
                                                      std::string& ParamValue, bool& Processed)>;

    explicit TVIRN_Handled_Body(TComponent* AOwner);
    ~TVIRN_Handled_Body() override;

    // When true, a post whose "_VIRN_FORMSUBMITCOUNT" is below SubmitCount is out of order: its
    // events do not run unless OnOutOfOrder asks for them.
    bool CheckOutOfOrder() const { return checkOutOfOrder_; }
    void SetCheckOutOfOrder(bool on) { checkOutOfOrder_ = on; }
    // When false, a post only fires OnSubmit.
    bool HandleRequests() const { return handleRequests_; }
    void SetHandleRequests(bool on) { handleRequests_ = on; }
    // Address of the client script file the page loads; empty for none.
    const std::string& UseJSfile() const { return useJSfile_; }
    virtual void SetUseJSfile(const std::string& address) { useJSfile_ = address; }

    // Events; each is optional and checked before it is called.
    // Asked when a post is out of order. DoSetProperties comes in false: leave it false to have the
    // posted values applied anyway, set it true to skip them. DoProcessEvents comes in false: set it
    // true to run the events anyway.
    TOutOfOrderEvent OnOutOfOrder;
    // After the posted values are applied, before the events run; may cancel the events.
    TSubmitFormEvent OnSubmitForm;
    // Event entries of code 90; while assigned, pages carry the HandleEvent function.
    TUserCallbackEvent OnUserCallback;
    // Sees every posted field before the body does; may rename it, change its value, or take it.
    TProcessParameterEvent OnProcessParameter;

    // Result of the last out-of-order check.
    bool OutOfOrder() const { return outOfOrder_; }
    // Renderings of a generated form so far; compared with the posted count.
    int SubmitCount() const { return submitCount_; }
    void SetSubmitCount(int count) { submitCount_ = count; }
    // Whether the last rendering needed the HandleEvent function.
    bool UsesEvents() const { return usesEvents_; }
    void SetUsesEvents(bool on) { usesEvents_ = on; }

    // Handles a post: the out-of-order check, OnSubmit, the posted values, OnSubmitForm, the events.
    // A reloaded body (Reload) applies nothing and runs no event.
    void HandleRequest(TVIRN_CustomRequest* request) override;
    // The out-of-order check of request against SubmitCount; a count that is empty or not all
    // digits is in order.
    bool IsOutOfOrderPost(TVIRN_CustomRequest* request) const;
    // Prepares the controls for a post (radio buttons and check boxes off, selections saved) and
    // hands every posted field to the control of its name.
    virtual void ApplyPostedValues(TVIRN_CustomRequest* request);
    // Runs the posted events: an image click, else the event entries, else the clicked button,
    // label, table row or cell; else the default button's click.
    virtual void ProcessEvents(TVIRN_CustomRequest* request);

    // The client function HandleEvent(ev,ParentForm,TriggerControl,data) that posts a control event.
    std::string HandleEventScript() const;
    // The client functions TimeNetworkSubmit(form) and TimeNetworkLoad(form).
    static std::string NetworkTimingScript();
    // True when the session manager of the body's session records network statistics.
    bool NetworkStatistics() const;

    TVIRN_Handled_Body* AsHandledBody() override { return this; }

  protected:
    // Sets "TEMPLATE VIRNFORMADM" to the page's three hidden fields and the session's template
    // variables (SESSIONID, USERNAME, BODYNAME, ...).
    void PrepareAdminTemplates();
    // SetVariable of "TEMPLATE EVENTHANDLER", set on every rendering.
    void SetEventHandlerVariable(std::string_view value) {
        bodyLines_.Set(Variables(), kEventHandlerLine, "TEMPLATE EVENTHANDLER", value);
    }

  private:
    // Runs one event entry; sets handled or emptyTrigger as the entry's code says.
    void ProcessEventEntry(const std::string& entry, bool& handled, bool& emptyTrigger);
    // The scan of the posted fields when the post carries no event entry; true when it found the
    // clicked control.
    bool ScanPostedFields(TVIRN_CustomRequest* request);
    // Event 99: shows the target page of the autoload named in data; false when no component has
    // that name.
    bool ShowAutoload(const std::string& data);

    // The built-in lines of the body's Variables and those of the session's variables.
    enum { kEventHandlerLine, kFormAdminLine, kBodyLines };
    static constexpr int kSessionTemplates = 10;
    TVIRN_KnownLines bodyLines_{kBodyLines};
    TVIRN_KnownLines sessionLines_{kSessionTemplates};

    bool checkOutOfOrder_ = false;
    bool handleRequests_ = true;
    std::string useJSfile_;  // set on most template bodies, so held in place
    bool outOfOrder_ = false;
    int submitCount_ = 0;
    bool usesEvents_ = false;
};
