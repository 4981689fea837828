// A session manager with a small test application around it, and requests served through it.
//
//   TTestSite site;                         // manager with create and destroy handlers
//   TAnswer first = site.Serve({});         // a new visitor
//   TAnswer again = site.Serve({.id = TTestSite::IdText(site.created.back()), .key = first.key});
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/pages/VIRN_Body.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_ISAPI.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "platform/rtl/DateUtils.h"

class TTestPage;

// A body that renders "<p>" + its name + " " + the session identifier + " [!--SERVERAPP--!]</p>",
// counting the requests inside it to detect overlaps; it can be told to fail.
class TTestBody : public TVIRN_Body {
  public:
    using TVIRN_Body::TVIRN_Body;
    void RenderHTML(std::string& out) override;
    void RenderWML(std::string& out) override { out = "<wml>" + Name() + "</wml>"; }
    bool failRender = false;
};

// The page module of the test application: a session and two bodies, "Main" and "Other".
class TTestPage : public TComponent {
  public:
    TTestPage();
    TVIRN_Session* session;
    TTestBody* main;
    TTestBody* other;
    std::atomic<int> inside{0};    // requests rendering right now
    std::atomic<int> overlaps{0};  // renders that found another one running
    std::atomic<int> renders{0};
};

// A request filled directly.
class TTestRequest : public TVIRN_CustomHTMLRequest {
  public:
    void ReadRequest() override {}
};

// What a visitor sends. An empty id sends no identifier.
struct TVisit {
    std::string id{};             // the field "_VIRN_SESSIONID"
    std::string cookieId{};       // the cookie "_VIRN_SESSIONID"
    std::string key{};            // the key cookie of the session id (else cookieId) names
    std::string authorization{};  // the HTTP_AUTHORIZATION server variable
    std::string firstField{};     // a first field line before the identifier ("admin")
    std::string remoteUser{};
    std::string accept{};  // the Accept header
    std::string https{};   // the HTTPS server variable
    std::string scriptName{"/test.so"};
    std::vector<std::string> uploads{};                          // files the request stored for its uploads
    std::vector<std::pair<std::string, std::string>> cookies{};  // further cookies, name and value
    std::vector<std::string> headers{};                          // further header lines, "HTTP_NAME=value"
    int contentLength = 0;
};

// What the manager answered.
struct TAnswer {
    int status = 0;
    std::string body;  // the body lines as one text
    std::string text;  // the complete answer text
    std::string contentType;
    std::string location;
    std::string realm;                        // AttachmentName
    std::string key;                          // the value of the key cookie issued, if any
    const TVIRN_Cookie* keyCookie = nullptr;  // that cookie; valid while the answer lives
    std::vector<std::string> expiredKeys;     // names of the key cookies expired
    std::vector<std::string> cookieNames;
    std::shared_ptr<TVIRN_ISAPIHTMLResponse> response;
};

// Builds a "Basic" authorization value for user:password.
std::string BasicAuth(const std::string& userAndPassword);

// A fixed clock for the duration of a test; Advance moves it.
class TTestClock {
  public:
    TTestClock();
    ~TTestClock();
    void Set(TDateTime now) { now_ = now; }
    void AdvanceSeconds(double seconds) { now_ = now_ + seconds / 86400.0; }
    TDateTime Now() const { return now_; }

  private:
    std::atomic<TDateTime> now_;
};

// A manager named "Mgr" whose create handler builds a TTestPage and whose destroy handler frees it
// and counts it.
class TTestSite {
  public:
    TTestSite();
    ~TTestSite();

    // Serves the visit as the entry does: uploads that no session took are removed afterwards.
    TAnswer Serve(const TVisit& visit);
    // The identifier text of a session: decimal identifier ":" "Main".
    static std::string IdText(const TVIRN_Session* session, const std::string& body = "Main");
    TTestPage* PageOf(const TVIRN_Session* session) const {
        return static_cast<TTestPage*>(session->Owner());
    }
    int Destroyed() const { return destroyed_.load(); }
    bool DestroyedTwice() const { return destroyedTwice_.load(); }
    // Called for every page the create handler makes, before it is returned.
    std::function<void(TTestPage*)> onNewPage;

    std::unique_ptr<TVIRN_SessionMgr> mgr;
    std::vector<TVIRN_Session*> created;  // every session the handler made, in order

  private:
    std::mutex lock_;
    std::set<int> gone_;  // identifiers of destroyed sessions (addresses are reused)
    std::atomic<int> destroyed_{0};
    std::atomic<bool> destroyedTwice_{false};
};
