/*
 * Drives a session through its requests: ProcessRequest picks the body that answers, lets it
 * handle the posted data, and renders the body that comes next into the output text. currentBody_
 * and nextBody_ carry the position from one step to the next; handling may move nextBody_, and
 * rendering follows it. Bodies are found by name in the owner's tree, then in the additional
 * modules, then in the package module, and are tied to the session before they handle or render.
 * Free notifications clear the session's pointers to components that are destroyed. A caller
 * brackets its use of the session with Lock or TryLock and, only after one of them returned true,
 * Unlock.
 */
#include "framework/pages/VIRN_Session.h"

#include "framework/core/VIRN_Assert.h"
#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_Body.h"
#include "framework/request/VIRN_Cookies.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Response.h"

namespace {

const bool produceNames = RegisterEnum<TVIRN_Produce>("TVIRN_Produce", {"prodAuto", "prodHTML", "prodWML"});

const auto registration =
    TClassRegistrar<TVIRN_Session>("TVIRN_Session")
        .Reference("MainBody", &TVIRN_Session::MainBody, &TVIRN_Session::SetMainBody)
        .Reference("AuthBody", &TVIRN_Session::AuthBody, &TVIRN_Session::SetAuthBody)
        .Strings("Variables", [](TVIRN_Session& s) -> TStrings& { return s.Variables(); })
        .Integer("TimeOutLength", &TVIRN_Session::TimeOutLength, &TVIRN_Session::SetTimeOutLength, 600)
        .Event("OnFirstLogon", &TVIRN_Session::OnFirstLogon)
        .Event("OnLogoff", &TVIRN_Session::OnLogoff)
        .Event("OnTimeOut", &TVIRN_Session::OnTimeOut)
        .Event("OnGarbageCollection", &TVIRN_Session::OnGarbageCollection)
        .Event("OnException", &TVIRN_Session::OnException)
        .Boolean("DoDetermineBrowser", &TVIRN_Session::DoDetermineBrowser,
                 &TVIRN_Session::SetDoDetermineBrowser, false)
        .Event("BeforeProcessRequest", &TVIRN_Session::BeforeProcessRequest)
        .Event("AfterProcessRequest", &TVIRN_Session::AfterProcessRequest)
        .Event("OnRequest", &TVIRN_Session::OnRequest)
        .Event("OnSaveState", &TVIRN_Session::OnSaveState)
        .Event("OnRestoreState", &TVIRN_Session::OnRestoreState)
        .String("Info", &TVIRN_Session::Info, &TVIRN_Session::SetInfo, "")
        .Boolean("Stateless", &TVIRN_Session::Stateless, &TVIRN_Session::SetStateless, false)
        .Boolean("EnableCookies", &TVIRN_Session::EnableCookies, &TVIRN_Session::SetEnableCookies, true)
        .String("Version", &TVIRN_Session::Version, &TVIRN_Session::SetVersion, TVIRN_Session::VersionText)
        .Enum("Produce", &TVIRN_Session::Produce, &TVIRN_Session::SetProduce, prodHTML)
        .Enum("VariableType", &TVIRN_Session::VariableType, &TVIRN_Session::SetVariableType,
              virnVarTypeStandard)
        .Reference("PackageMgr", &TVIRN_Session::PackageMgr, &TVIRN_Session::SetPackageMgr);

// Runs an event whose failure must not stop the request.
template <class F>
void Swallow(F&& call) {
    // Failures derived from std::exception end here without a trace; anything else thrown passes
    // on. ProcessRequest makes these calls ahead of its own try block, so what passes does not
    // reach Recover.
    try {
        call();
    } catch (const std::exception&) {
    }
}

}  // namespace

const std::string TVIRN_Session::VersionText = "zeqVIRN v. 3.0";

TVIRN_Session::TVIRN_Session(TComponent* AOwner) : TComponent(AOwner) {}

TVIRN_Session::~TVIRN_Session() {
    // The modules the session owns go while its members are still intact, because releasing the
    // package module compares each body's session with this one.
    ReleasePackageModule();
    ClearAdditionalModules();
    // Bodies and script components outlive the session while their module is destroyed; they must
    // not keep a pointer to it.
    if (TComponent* owner = Owner())
        for (int i = 0; i < owner->ComponentCount(); ++i)
            if (auto* object = dynamic_cast<TVIRN_Object*>(owner->Components(i));
                object && object->Session() == this)
                object->SetSession(nullptr);
}

void TVIRN_Session::SetMainBody(TVIRN_Body* body) {
    if (body == mainBody_) return;
    // One body may be both MainBody and AuthBody. While the other role still points to it the
    // notification stays, since Notification is what clears that pointer when the body is freed.
    if (mainBody_ && mainBody_ != authBody_) RemoveFreeNotification(mainBody_);
    mainBody_ = body;
    if (body) body->FreeNotification(this);
}

void TVIRN_Session::SetAuthBody(TVIRN_Body* body) {
    if (body == authBody_) return;
    if (authBody_ && authBody_ != mainBody_) RemoveFreeNotification(authBody_);
    authBody_ = body;
    if (body) body->FreeNotification(this);
}

void TVIRN_Session::SetPackageMgr(TComponent* component) {
    if (component == packageMgr_) return;
    if (packageMgr_) RemoveFreeNotification(packageMgr_);
    packageMgr_ = component;
    if (component) component->FreeNotification(this);
}

void TVIRN_Session::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent) return;
    // Separate tests rather than a chain, because one component can fill several roles: a body
    // that is MainBody, current and next has to be cleared from all three.
    if (AComponent == mainBody_) mainBody_ = nullptr;
    if (AComponent == authBody_) authBody_ = nullptr;
    if (AComponent == packageMgr_) packageMgr_ = nullptr;
    if (AComponent == currentBody_) currentBody_ = nullptr;
    if (AComponent == nextBody_) nextBody_ = nullptr;
}

// Links the owner's direct components to this session once loading is done. Components nested
// deeper and bodies of additional modules are not reached, which is why ProcessRequest calls
// SetSession again before it uses a body.
void TVIRN_Session::Loaded() {
    TComponent::Loaded();
    TComponent* owner = Owner();
    if (!owner) VIRN_AssertFail("TVIRN_Session " + Name() + " has no owner");
    for (int i = 0; i < owner->ComponentCount(); ++i)
        if (auto* object = dynamic_cast<TVIRN_Object*>(owner->Components(i))) object->SetSession(this);
}

// Takes ownership; a null module is ignored. The order of adding matters, as FindBody searches the
// modules in that order and the first match wins.
void TVIRN_Session::AddAdditionalModule(std::unique_ptr<TComponent> module) {
    if (module) additionalModules_.push_back(std::move(module));
}

void TVIRN_Session::ClearAdditionalModules() {
    additionalModules_.clear();
}

// The previous package module is detached and destroyed before the new one is stored. Passing null
// just leaves the session without one.
void TVIRN_Session::SetPackageModule(std::unique_ptr<TComponent> module) {
    ReleasePackageModule();
    packageModule_ = std::move(module);
}

void TVIRN_Session::ReleasePackageModule() {
    if (!packageModule_) return;
    // Bodies drop their pointer to this session before the module is destroyed, so their teardown
    // cannot reach back into it. A body that belongs to another session is left as it is.
    for (int i = 0; i < packageModule_->ComponentCount(); ++i)
        if (auto* body = dynamic_cast<TVIRN_Body*>(packageModule_->Components(i));
            body && body->Session() == this)
            body->SetSession(nullptr);
    packageModule_.reset();
}

// --- Requests ---------------------------------------------------------------------------------

void TVIRN_Session::ProcessRequest(const std::string& bodyName, TVIRN_CustomRequest* request,
                                   std::string& output) {
    // Counts requests begun, including those that later fail.
    ++hitCount_;
    request_ = request;
    if (doDetermineBrowser_ && request) {
        request->DetectBrowser();
        browserKind_ = request->BrowserKind;
        browserVersion_ = request->BrowserVersion;
    }

    const bool logon = bodyName.empty();
    // A session brought back from a snapshot may be posted a body that its module no longer has:
    // MainBody then answers, as on a first request but for the logon.
    const bool mayBeGone = !logon && restored_ && Owner();
    // The early lookup is made for a restored session only. Example: "Orders" is posted but gone,
    // so posted is null and first is true while logon stays false; MainBody is rendered,
    // OnFirstLogon is not called, OnRequest gets false, and AuthBody is passed over.
    TVIRN_Body* posted = mayBeGone ? FindBody(bodyName) : nullptr;
    const bool first = logon || (mayBeGone && !posted);
    if (first) {
        // Thrown outside the try block below, so OnException is not asked about it.
        if (!mainBody_) throw Exception("MainBody not defined for Session: " + Name());
        mainBody_->SetSession(this);
        nextBody_ = mainBody_;
    }
    if (logon) {
        if (OnFirstLogon) Swallow([&] { OnFirstLogon(request ? request->RemoteHost : std::string()); });
        if (OnRequest) Swallow([&] { OnRequest(this, true); });
    } else if (OnRequest) {
        Swallow([&] { OnRequest(this, false); });
    }

    try {
        if (first) {
            // nextBody_ is read after the events have run, so a change they make to it takes
            // effect here. AuthBody takes precedence, but only on a logon.
            currentBody_ = authBody_ && logon ? authBody_ : nextBody_;
            if (currentBody_) {
                currentBody_->SetReload(false);
                currentBody_->SetSession(this);
                RenderBody(currentBody_, output);
            }
        } else {
            if (!Owner()) VIRN_AssertFail("Session has no owner: " + Name());
            TVIRN_Body* body = posted ? posted : FindBody(bodyName);
            if (!body) VIRN_AssertFail("Body " + bodyName + " couldnt be found for session: " + Name());
            currentBody_ = body;
            bool reload = false;
            if (request) {
                const TStrings& fields = request->Fields;
                // A reload is either the exact value "Yes" in _VIRN_RELOAD or the mere presence of
                // _VIRN_FRAME, whatever its value. Without a request it is false.
                reload = fields.Values("_VIRN_RELOAD") == "Yes" || fields.IndexOfName("_VIRN_FRAME") >= 0;
            }
            body->SetReload(reload);
            // Staying on the same body is the default. It is set before HandleRequest, so that
            // handling can replace it.
            nextBody_ = body;
            body->SetSession(this);
            body->HandleRequest(request);
            // Content the response already owns becomes the output as it is: no body is rendered,
            // RenderBody sets no cookie, and currentBody_ remains the posted body.
            if (response_ && response_->OwnContent) {
                output = response_->Body.Text();
            } else if (currentBody_) {
                // The outer test fails when the posted body was freed during handling, as
                // Notification then cleared currentBody_; output is left alone. Otherwise the
                // session moves on: a post to "Login" that sets nextBody_ to "Menu" makes "Menu"
                // current and renders it. A null nextBody_ renders nothing.
                currentBody_ = nextBody_;
                if (currentBody_) {
                    currentBody_->SetSession(this);
                    RenderBody(currentBody_, output);
                }
            }
        }
    } catch (Exception& e) {
        // The bare throw passes on the original exception with its own type. In the branch below,
        // callers receive an Exception that carries only the text of what().
        if (!Recover(e, first, output)) throw;
    } catch (const std::exception& e) {
        // Library and application code may raise the standard exceptions: they take the same path.
        Exception failure(e.what());
        if (!Recover(failure, first, output)) throw failure;
    }
    // Reached after a normal or a recovered request; an exception that leaves this method skips
    // it.
    SetLastAccess(Now());
}

// Returns true when the request may end normally. That takes an OnException handler that sets
// handled and, for a posted body, a nextBody_ that still exists.
bool TVIRN_Session::Recover(Exception& e, bool first, std::string& output) {
    bool handled = false;
    if (OnException) OnException(this, e, handled);
    if (!handled || (!first && !nextBody_)) return false;
    // If handling chose another body before it failed, that one is rendered. If the failure came
    // while rendering, currentBody_ already equals nextBody_ for a posted request, so the failing
    // body is not tried again and output keeps what it had. An exception from this render leaves
    // ProcessRequest.
    if (nextBody_ && nextBody_ != currentBody_) {
        currentBody_ = nextBody_;
        currentBody_->SetSession(this);
        RenderChoice(currentBody_, output);
    }
    return true;
}

void TVIRN_Session::RenderChoice(TVIRN_Body* body, std::string& output) {
    // prodAuto needs a request to choose WML; without one the result is HTML.
    const bool wml = produce_ == prodWML || (produce_ == prodAuto && request_ && request_->WapKind == 30);
    // Render into a scratch text, so a failing render leaves output as it was; the script it
    // collected goes as well, so none of it reaches the page rendered instead.
    TVIRN_JsCtrl& script = TVIRN_JsCtrl::Current();
    // A full copy rather than a reference, as rendering changes the script object in place.
    const TVIRN_JsCtrl before = script;
    std::string text;
    try {
        if (wml)
            body->RenderWML(text);
        else
            body->RenderHTML(text);
    } catch (...) {
        script = before;
        throw;
    }
    // Replaces whatever output held; nothing is appended.
    output = std::move(text);
}

void TVIRN_Session::RenderBody(TVIRN_Body* body, std::string& output) {
    // Rendering comes first, so a body that throws sets no cookie. Session 42 showing "Menu"
    // yields the value "42:Menu".
    RenderChoice(body, output);
    if (body->UseSessionCookie() && response_)
        response_->Cookies.SetCookie("_VIRN_SESSIONID", std::to_string(sessionID_) + ":" + body->Name());
}

// Searches depth first, each component before its children, so a match nested in an early
// component wins over a later sibling of root's own level. lowerName must already be in lower
// case; root's own name is not compared.
TComponent* TVIRN_Session::FindNamedIn(const TComponent* root, const std::string& lowerName) const {
    for (int i = 0; i < root->ComponentCount(); ++i) {
        TComponent* c = root->Components(i);
        if (LowerCase(c->Name()) == lowerName) return c;
        if (TComponent* found = FindNamedIn(c, lowerName)) return found;
    }
    return nullptr;
}

TVIRN_Parent* TVIRN_Session::CurrentPage() const {
    return currentBody_;
}

TVIRN_Body* TVIRN_Session::FindBody(const std::string& name) const {
    // The first component of that name decides; when it is no body, nothing is found.
    const std::string lowerName = LowerCase(name);
    TComponent* found = Owner() ? FindNamedIn(Owner(), lowerName) : nullptr;
    for (std::size_t i = 0; !found && i < additionalModules_.size(); ++i)
        found = FindNamedIn(additionalModules_[i].get(), lowerName);
    // The package module is the last resort and is consulted only while a PackageMgr is set. It
    // gets the name as posted, not the lower-case form.
    if (!found && packageMgr_ && packageModule_) found = packageModule_->FindComponent(name);
    return dynamic_cast<TVIRN_Body*>(found);
}

std::string TVIRN_Session::SubstituteVariables(const std::string& text) const {
    return Substitute(text, variables_, variableType_, TUnclosedMarker::Keep);
}

std::string TVIRN_Session::SubstituteVariablesWithCRLF(std::string text, TVIRN_VariableType watched,
                                                       bool& mayHoldWatched) const {
    return SubstituteWithCRLF(std::move(text), variables_, variableType_, TUnclosedMarker::Keep, watched,
                              mayHoldWatched);
}

void TVIRN_Session::SetVariable(const std::string& name, const std::string& value) {
    variables_.SetValue(name, value);
}

std::string TVIRN_Session::UserName() const {
    // A cached name wins and answers even when there is no request; after it AuthUser goes before
    // RemoteUser.
    if (!CachedUserName().empty()) return CachedUserName();
    if (!request_) return std::string();
    if (!request_->AuthUser.empty()) return request_->AuthUser;
    return request_->RemoteUser;
}

// --- The request lock -------------------------------------------------------------------------

bool TVIRN_Session::Lock() {
    // Counted before the wait, so lockCount_ covers waiters as well as the holder: one holder and
    // one waiter make 2. A wait that times out takes its count back.
    ++lockCount_;
    if (lock_.WaitFor(lockWaitMs_) == wrSignaled) return true;
    --lockCount_;
    return false;
}

bool TVIRN_Session::TryLock() {
    ++lockCount_;
    if (lock_.TryAcquire()) return true;
    --lockCount_;
    return false;
}

void TVIRN_Session::Unlock() {
    // Every decrement is guarded, so the counter never goes below zero: an Unlock without a holder
    // finds it at zero and does nothing.
    int count = lockCount_.load();
    do {
        // A failed exchange loads the current value into count, so this test runs again on fresh
        // data before each attempt.
        if (count <= 0) return;
    } while (!lockCount_.compare_exchange_weak(count, count - 1));
    lock_.Release();
}
