/*
 * Runs a real session manager inside the test process, with a small page module in place of an
 * application. Serve turns a TVisit into a request, passes it to the manager and copies the
 * response into a TAnswer. On the way the manager's create handler may build a TTestPage, whose
 * bodies render the reply and count overlapping renders. The destroy handler deletes the page
 * through its session and notes identifiers it sees twice. Handlers share lock_ for their
 * containers, since requests may come from several threads.
 */
#include "SessionTestSupport.h"

#include <sys/stat.h>

#include "platform/rtl/SysUtils.h"
#include "tests/unit/support/Base64Encode.h"

std::string BasicAuth(const std::string& userAndPassword) {
    return "Basic " + Base64Encode(userAndPassword);
}

// fetch_add returns the earlier count, so a second thread entering during a render sees 1 and
// records an overlap. failRender is read once and the throw comes after the decrement, so a failed
// render leaves inside balanced and out untouched.
void TTestBody::RenderHTML(std::string& out) {
    DoShow();
    auto* page = static_cast<TTestPage*>(Owner());
    if (page->inside.fetch_add(1) > 0) ++page->overlaps;
    ++page->renders;
    const bool fail = failRender;
    if (!fail) out = "<p>" + Name() + " " + IntToStr(Session()->SessionID()) + " [!--SERVERAPP--!]</p>";
    --page->inside;
    if (fail) throw Exception("render failed <here>");
}

TTestPage::TTestPage() : TComponent(nullptr) {
    session = new TVIRN_Session(this);
    session->SetName("Session1");
    main = new TTestBody(this);
    main->SetName("Main");
    other = new TTestBody(this);
    other->SetName("Other");
    session->SetMainBody(main);
    main->SetSession(session);
    other->SetSession(session);
}

TTestClock::TTestClock() : now_(EncodeDate(2024, 3, 3) + EncodeTime(13, 20, 0, 0)) {
    SetClockForTesting([this] { return now_.load(); });
}

TTestClock::~TTestClock() {
    // The installed function captures this, so it has to be replaced before now_ goes away.
    SetClockForTesting({});
}

TTestSite::TTestSite() : mgr(std::make_unique<TVIRN_SessionMgr>(nullptr)) {
    mgr->SetName("Mgr");
    mgr->OnCreateSession = [this](TVIRN_Session*& session, TVIRN_CustomRequest*) {
        auto* page = new TTestPage();
        if (onNewPage) onNewPage(page);
        session = page->session;
        std::lock_guard hold(lock_);
        created.push_back(session);
    };
    mgr->OnDestroySession = [this](TVIRN_Session* session) {
        {
            // The identifier is read before the delete below, which frees the session along with
            // its page.
            std::lock_guard hold(lock_);
            if (!gone_.insert(session->SessionID()).second) destroyedTwice_ = true;
        }
        ++destroyed_;
        delete session->Owner();
    };
}

TTestSite::~TTestSite() {
    // The destroy handler uses lock_ and gone_, which are declared after mgr and would by default
    // be destroyed before it.
    mgr.reset();
}

std::string TTestSite::IdText(const TVIRN_Session* session, const std::string& body) {
    return IntToStr(session->SessionID()) + ":" + body;
}

TAnswer TTestSite::Serve(const TVisit& visit) {
    TTestRequest request;
    request.ScriptName = visit.scriptName;
    request.RemoteAddr = "127.0.0.1";
    request.RemoteHost = "localhost";
    request.RemoteUser = visit.remoteUser;
    request.Authorization = visit.authorization;
    request.Https = visit.https;
    if (!visit.firstField.empty()) request.Fields.Add(visit.firstField);
    if (!visit.id.empty()) request.Fields.Add(TVIRN_SessionMgr::SessionIDName + "=" + visit.id);
    if (!visit.accept.empty()) request.Headers.Add("HTTP_ACCEPT=" + visit.accept);
    if (!visit.cookieId.empty()) request.Cookies.SetCookie(TVIRN_SessionMgr::SessionIDName, visit.cookieId);
    // The key cookie's name ends in the part before the colon: "1:Main" gives the prefix plus "1".
    // Text without a colon is used whole.
    const std::string named = visit.id.empty() ? visit.cookieId : visit.id;
    if (!visit.key.empty() && !named.empty())
        request.Cookies.SetCookie(TVIRN_SessionMgr::SessionKeyPrefix + named.substr(0, named.find(':')),
                                  visit.key);
    for (const auto& [name, value] : visit.cookies) request.Cookies.SetCookie(name, value);
    for (const std::string& line : visit.headers) request.Headers.Add(line);
    request.ContentLength = visit.contentLength;
    for (const std::string& path : visit.uploads) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        request.Uploads.Add({path, static_cast<std::uint64_t>(st.st_size),
                             static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    }

    TAnswer answer;
    answer.response = std::make_shared<TVIRN_ISAPIHTMLResponse>();
    TVIRN_ISAPIHTMLResponse& response = *answer.response;
    mgr->ServeRequest(&request, &response);
    request.Uploads.RemoveAll();
    answer.body = response.Body.Text();
    answer.text = response.BuildResponseText();
    answer.status = response.StatusCode;
    answer.contentType = response.ContentType;
    answer.location = response.Location;
    answer.realm = response.AttachmentName;
    for (int i = 0; i < response.Cookies.Count(); ++i) {
        const TVIRN_Cookie* cookie = response.Cookies[i];
        answer.cookieNames.push_back(cookie->Name);
        // rfind with position 0 tests only for a leading prefix.
        if (cookie->Name.rfind(TVIRN_SessionMgr::SessionKeyPrefix, 0) != 0) continue;
        if (cookie->Value.empty()) {
            answer.expiredKeys.push_back(cookie->Name);
        } else {
            answer.keyCookie = cookie;
            answer.key = cookie->Value;
        }
    }
    return answer;
}
