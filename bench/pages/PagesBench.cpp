// The orders demo's main page (VIRN_HTML2) rendered in process for one existing session:
//   - ServeRequest: a post of the session's identifier and key cookie, read from a control block
//     as the entry reads it, served by the session manager and turned into the answer's head and
//     body as the entry writes them (on 1 thread, and on 8 side by side, each with a session of its
//     own: what the threads share shows as time the 8 take more);
//   - RenderHTML: the body's rendering alone, with the session set up as during a request;
//   - GridRenderHTML: the page's grid alone (20 orders x 24 columns);
//   - GridRows/N: a grid with the page's columns over a table of N orders, showing the page in the
//     middle of it: reading one page per render, its time must not grow with N;
//   - NewSession: a new visitor's first request served by the session manager (its StartSession:
//     the page module built by the create handler, the session entered in the table, the first
//     page), and the session then ended and freed (1 and 8 threads side by side);
//   - SavePageState: the page side of a session snapshot (what differs from a fresh page module), of
//     a session after a title click that sorts the grid, a move to the next page and two checked
//     rows listed in the memo, as the session store's writers make it (against the fresh module
//     read once);
//   - LiveSessions: the resident memory that 10,000 further sessions take, each with its page
//     rendered once and its grid's data set open, measured in a child process of its own (this
//     program again, with --live-sessions) from a trimmed heap, so that memory the earlier
//     benchmarks freed is not counted as the sessions' own.
// The page figures are pages per second. The module is started as the server starts it
// (GetExtensionVersion), over orders.db beside this program, which is seeded when missing (as are
// the orders-N.db files of GridRows).
//
//   bench_pages [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "apps/quillet/UfWebSession.h"
#include "apps/seed/DemoData.h"
#include "framework/pages/VIRN_Body.h"
#include "framework/pages/VIRN_PageState.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_ISAPI.h"
#include "framework/script/VIRN_DBGrid.h"
#include "framework/session/VIRN_SessionModule.h"
#include "platform/db/ADODB.h"
#include "platform/rtl/SysUtils.h"

namespace {

// One request as the server hands it to the module: server variables, a URL-encoded body, and the
// control block that reads them.
class TBenchCall {
  public:
    TBenchCall(const std::string& body, const std::string& cookie) : body_(body) {
        variables_ = {
            {"SCRIPT_NAME", "/quillet.so"},
            {"REMOTE_ADDR", "127.0.0.1"},
            {"REMOTE_HOST", "127.0.0.1"},
            {"REQUEST_METHOD", body.empty() ? "GET" : "POST"},
        };
        std::string all = "HTTP_HOST:127.0.0.1\n";
        if (!body.empty()) {
            variables_["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
            all += "HTTP_CONTENT_TYPE:application/x-www-form-urlencoded\nHTTP_CONTENT_LENGTH:" +
                   std::to_string(body.size()) + "\n";
        }
        if (!cookie.empty()) all += "HTTP_COOKIE:" + cookie + "\n";
        variables_["ALL_HTTP"] = all;

        ecb_.dwVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
        ecb_.ConnID = this;
        ecb_.lpszQueryString = query_;
        ecb_.cbTotalBytes = static_cast<DWORD>(body_.size());
        ecb_.cbAvailable = ecb_.cbTotalBytes;
        ecb_.lpbData = reinterpret_cast<LPBYTE>(body_.data());
        ecb_.GetServerVariable = &GetServerVariable;
    }

    const EXTENSION_CONTROL_BLOCK* Block() const { return &ecb_; }

  private:
    static BOOL GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
        const auto& variables = static_cast<TBenchCall*>(conn)->variables_;
        const auto it = variables.find(name);
        if (it == variables.end()) {
            *size = 0;
            return FALSE;
        }
        const DWORD needed = static_cast<DWORD>(it->second.size() + 1);
        const bool fits = *size >= needed;
        if (fits) std::memcpy(buffer, it->second.c_str(), needed);
        *size = needed;
        return fits ? TRUE : FALSE;
    }

    std::map<std::string, std::string> variables_;
    std::string body_;
    char query_[1] = {0};
    EXTENSION_CONTROL_BLOCK ecb_{};
};

// The session every benchmark serves, made by one first request before they run.
struct TBenchSession {
    TVIRN_SessionMgr* manager = nullptr;
    TVIRN_Session* session = nullptr;
    std::string post;    // "_VIRN_SESSIONID=<id>:VIRN_HTML2"
    std::string cookie;  // "_VIRN_SESSIONKEY_<identifier>=<key>"
};
TBenchSession bench;

// What the entry hands to the server: the head and, apart, the body the response holds (empty when
// the head is the whole text).
struct TBenchAnswer {
    std::string head;
    std::string_view body;

    std::size_t Size() const { return head.size() + body.size(); }
    bool Contains(std::string_view text) const {
        return head.find(text) != std::string::npos || body.find(text) != std::string_view::npos;
    }
};

// The entry's steps for one request: read it, let the manager serve it, build the answer's head.
TBenchAnswer Serve(const TBenchCall& call, TVIRN_ISAPIHTMLResponse& response) {
    TVIRN_ISAPIHTMLRequest request(call.Block());
    request.ReadRequest();
    bench.manager->ServeRequest(&request, &response);
    TBenchAnswer answer;
    answer.head = response.BuildResponseHead(answer.body);
    return answer;
}

// A failure here means the figures would not be of the page.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench_pages: %s\n", message.c_str());
    std::exit(1);
}

// A database of `count` orders beside the program, seeded when missing; returns its path.
std::string SeedOrdersBesideProgram(const std::string& name, int count) {
    const std::filesystem::path file = ModuleDirectory() + name;
    if (std::filesystem::exists(file)) return file.string();
    const std::filesystem::path scratch = file.string() + ".new";
    std::filesystem::remove(scratch);
    TConnectionString cs("Provider=SQLite;Data Source=" + scratch.string());
    SeedOrders(*OpenDriverConnection(cs, true), ProviderOf(cs), count);
    std::filesystem::rename(scratch, file);
    return file.string();
}

// The session identifier ("<number>:VIRN_HTML2") that a page carries, or empty.
std::string SessionIdentifier(const TBenchAnswer& answer) {
    constexpr std::string_view marker = "name=\"_VIRN_SESSIONID\" value=\"";
    const std::size_t at = answer.body.find(marker);
    if (at == std::string_view::npos) return std::string();
    const std::size_t start = at + marker.size();
    return std::string(answer.body.substr(start, answer.body.find('"', start) - start));
}

// The manager's session of an identifier, or none.
TVIRN_Session* SessionNamed(const std::string& id) {
    return bench.manager->FindSession(0, StrToInt(id.substr(0, id.find(':'))));
}

// Opens a session of its own with a first visit into session (whose manager is set); fails unless
// the page comes back.
void OpenSession(TBenchSession& session) {
    TVIRN_ISAPIHTMLResponse first;
    const TBenchAnswer answer = Serve(TBenchCall("", ""), first);
    if (first.StatusCode != 200) Fail("the first visit made no session:\n" + first.Body.Text());
    const std::string id = SessionIdentifier(answer);
    if (id.empty()) Fail("the first page carries no session identifier:\n" + first.Body.Text());
    const std::string keyName = TVIRN_SessionMgr::SessionKeyCookieName(StrToInt(id.substr(0, id.find(':'))));
    const TVIRN_Cookie* key = first.Cookies.FindCookie(keyName);
    if (!key) Fail("the first visit set no key cookie " + keyName);

    session.post = TVIRN_SessionMgr::SessionIDName + "=" + id;
    session.cookie = keyName + "=" + key->Value;
    session.session = SessionNamed(id);
    if (!session.session) Fail("the manager does not know session " + id);
}

// Starts the module and opens the session of the benchmarks.
void StartSession() {
    HSE_VERSION_INFO version{};
    if (!GetExtensionVersion(&version)) Fail("the module refused to start");
    auto* module = dynamic_cast<TfWebSession*>(VIRN_SessionModule());
    if (!module) Fail("no session module was made");
    bench.manager = module->VIRN_SessionMgr1();
    OpenSession(bench);
}

void BM_ServeRequest(benchmark::State& state) {
    // On more threads each serves a session of its own, as the host's loops serve their connections.
    TBenchSession own = bench;
    if (state.threads() > 1) OpenSession(own);
    const TBenchCall call(own.post, own.cookie);
    size_t bytes = 0;
    for (auto _ : state) {
        TVIRN_ISAPIHTMLResponse response;
        const TBenchAnswer answer = Serve(call, response);
        if (response.StatusCode != 200 || !answer.Contains("<form name=\"VIRN_HTML2\"")) {
            state.SkipWithError("the post did not answer the session's main page");
            break;
        }
        bytes = answer.Size();
        benchmark::DoNotOptimize(answer.head.data());
        benchmark::DoNotOptimize(answer.body.data());
    }
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_ServeRequest)->Threads(1)->Threads(8)->UseRealTime();

void BM_RenderHTML(benchmark::State& state) {
    auto* body = dynamic_cast<TVIRN_Body*>(bench.session->Owner()->FindComponent("VIRN_HTML2"));
    if (!body) {
        state.SkipWithError("the page module has no body VIRN_HTML2");
        return;
    }
    // The session as the manager leaves it while a request of it runs.
    const TBenchCall call(bench.post, bench.cookie);
    TVIRN_ISAPIHTMLRequest request(call.Block());
    request.ReadRequest();
    TVIRN_ISAPIHTMLResponse response;
    if (!bench.session->Lock()) {
        state.SkipWithError("the session's request lock was not granted");
        return;
    }
    bench.session->SetRequest(&request);
    bench.session->SetResponse(&response);
    std::string page;
    try {
        for (auto _ : state) {
            body->RenderHTML(page);
            benchmark::DoNotOptimize(page.data());
        }
    } catch (const Exception& e) {
        state.SkipWithError(e.Message().c_str());
    }
    bench.session->SetRequest(nullptr);
    bench.session->SetResponse(nullptr);
    bench.session->Unlock();
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_RenderHTML)->UseRealTime();

// The page module's grid.
TVIRN_DBGrid* PageGrid() {
    return dynamic_cast<TVIRN_DBGrid*>(bench.session->Owner()->FindComponent("VIRN_DBGrid1"));
}

void BM_GridRenderHTML(benchmark::State& state) {
    TVIRN_DBGrid* grid = PageGrid();
    if (!grid) {
        state.SkipWithError("the page module has no grid VIRN_DBGrid1");
        return;
    }
    std::string html;
    for (auto _ : state) {
        grid->RenderHTML(html);
        benchmark::DoNotOptimize(html.data());
    }
    state.counters["grids/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(html.size());
}
BENCHMARK(BM_GridRenderHTML)->UseRealTime();

void BM_GridRows(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string file = SeedOrdersBesideProgram("orders-" + std::to_string(count) + ".db", count);
    TComponent owner(nullptr);
    auto* query = new TADOQuery(&owner);
    query->SetConnectionString("Provider=SQLite;Data Source=" + file);
    query->SQL()->SetText("select * from orders");
    query->Open();
    auto* source = new TDataSource(&owner);
    source->SetDataSet(query);
    auto* grid = new TVIRN_DBGrid(&owner);
    grid->SetName("Grid");
    grid->SetKeyFields("OrderNo");
    grid->SetFont(PageGrid()->Font());
    grid->SetColumns(PageGrid()->Columns());
    grid->SetDataSource(source);
    query->SetRecNo(count / 2);
    std::string html;
    for (auto _ : state) {
        grid->RenderHTML(html);
        benchmark::DoNotOptimize(html.data());
    }
    if (query->RecNo() != count / 2) state.SkipWithError("the render moved the data set");
    state.counters["grids/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(html.size());
}
BENCHMARK(BM_GridRows)->Arg(1000)->Arg(100000)->UseRealTime();

void BM_NewSession(benchmark::State& state) {
    const TBenchCall firstVisit("", "");
    for (auto _ : state) {
        TVIRN_ISAPIHTMLResponse response;
        const TBenchAnswer answer = Serve(firstVisit, response);
        TVIRN_Session* session =
            response.StatusCode == 200 ? SessionNamed(SessionIdentifier(answer)) : nullptr;
        if (!session) {
            state.SkipWithError("a first visit made no session");
            break;
        }
        // Ended as a logout ends it, once its request has been answered.
        session->EndSession();
        bench.manager->CloseEndedSession(session);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewSession)->Threads(1)->Threads(8)->UseRealTime();

// A session of its own, served a sort, a page move and a selection, written against a fresh
// session of the module's create event that has never served.
void BM_SavePageState(benchmark::State& state) {
    TVIRN_ISAPIHTMLResponse first;
    const TBenchAnswer answer = Serve(TBenchCall("", ""), first);
    const std::string id = SessionIdentifier(answer);
    TVIRN_Session* session = id.empty() ? nullptr : SessionNamed(id);
    const TVIRN_Cookie* key = first.Cookies.FindCookie(
        TVIRN_SessionMgr::SessionKeyCookieName(StrToInt(id.substr(0, id.find(':')))));
    if (!session || !key) {
        state.SkipWithError("a first visit made no session");
        return;
    }
    const std::string post = TVIRN_SessionMgr::SessionIDName + "=" + id;
    const std::string cookie =
        TVIRN_SessionMgr::SessionKeyCookieName(session->SessionID()) + "=" + key->Value;
    for (const char* fields : {"&_VIRN_EVENTID=12%3AVIRN_DBGrid1%3A5&VIRN_ComboBox2=1",
                               "&_VIRN_EVENTID=2%3AVIRN_Button6%3A&VIRN_ComboBox2=1",
                               "&VIRN_DBGrid1=%2C1999%2C1995&VIRN_Button7=x&VIRN_ComboBox2=2"}) {
        TVIRN_ISAPIHTMLResponse response;
        Serve(TBenchCall(post + fields, cookie), response);
        if (response.StatusCode != 200) {
            state.SkipWithError("a post of the session failed");
            return;
        }
    }
    TVIRN_Session* fresh = nullptr;
    bench.manager->OnCreateSession(fresh, nullptr);
    if (!fresh || !session->Lock()) {
        state.SkipWithError("no fresh session, or the session's lock was not granted");
        return;
    }
    std::string text;
    try {
        const auto reference = VIRN_ReadFreshPageState(*fresh);
        for (auto _ : state) {
            text = VIRN_SavePageState(*session, *reference);
            benchmark::DoNotOptimize(text.data());
        }
    } catch (const Exception& e) {
        state.SkipWithError(e.Message().c_str());
    }
    session->Unlock();
    bench.manager->DestroySession(fresh);
    if (text.find("s 'Selection' '1999,1995'") == std::string::npos ||
        text.find("p Sort = ") == std::string::npos)
        state.SkipWithError(("the state misses the sort or the selection:\n" + text).c_str());
    state.counters["saves/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SavePageState)->UseRealTime();

// The resident set of this process, in bytes.
double ResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    return 0;
}

constexpr int kLiveSessions = 10000;
constexpr std::string_view kLiveSessionsFlag = "--live-sessions";

// The child's part of BM_LiveSessions, after the module has started: from a trimmed heap, the
// memory of kLiveSessions first visits, written as "<MB> <sessions>" on standard output.
int MeasureLiveSessions() {
    malloc_trim(0);
    const double before = ResidentBytes();
    for (int i = 0; i < kLiveSessions; ++i) {
        TVIRN_ISAPIHTMLResponse response;
        Serve(TBenchCall("", ""), response);  // a first visit: a new session and its page
        if (response.StatusCode != 200) Fail("a first visit did not answer its page");
    }
    std::printf("%f %d\n", (ResidentBytes() - before) / (1024 * 1024), bench.manager->SessionCount());
    return 0;
}

void BM_LiveSessions(benchmark::State& state) {
    const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' " +
                                std::string(kLiveSessionsFlag);
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        double megabytes = 0;
        int sessions = 0;
        const bool read = child && std::fscanf(child, "%lf %d", &megabytes, &sessions) == 2;
        const int status = child ? pclose(child) : -1;
        if (!read || status != 0) {
            state.SkipWithError("the child process measured nothing");
            return;
        }
        state.counters["MB/10k sessions"] = megabytes * (10000.0 / kLiveSessions);
        state.counters["sessions"] = sessions;
    }
}
BENCHMARK(BM_LiveSessions)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const bool liveSessions = argc == 2 && argv[1] == kLiveSessionsFlag;
    if (!liveSessions) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    }
    try {
        SeedOrdersBesideProgram("orders.db", 1000);  // where the page module's connection looks
        StartSession();
    } catch (const Exception& e) {
        Fail(e.Message());
    }
    if (liveSessions) {
        const int result = MeasureLiveSessions();
        TerminateExtension(0);
        return result;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TerminateExtension(0);
    return 0;
}
