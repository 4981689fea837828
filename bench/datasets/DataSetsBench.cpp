// Data sets as sessions open them: every session has its own connection, query and data source on
// "select * from orders" (1,000 rows). Prints the resident memory of one session's data set, of
// a thousand with shared snapshots and of a thousand with sharing off (the reference), the time
// to open one and the time to walk one page of 20 rows as the grid does.
//
// Each memory figure is taken in a child process of its own, so one scenario's freed memory does
// not flatter the next.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/seed/DemoData.h"
#include "platform/db/ADODB.h"
#include "platform/db/SharedDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;

long ResidentKb() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// One session's data components, as a page module owns them.
struct Session {
    std::unique_ptr<TComponent> module = std::make_unique<TComponent>(nullptr);
    TADOQuery* query;
    explicit Session(const std::string& cs) {
        auto* connection = new TADOConnection(module.get());
        connection->SetConnectionString(cs);
        connection->SetLoginPrompt(false);
        query = new TADOQuery(module.get());
        query->SetConnection(connection);
        query->SetCursorType(ctStatic);
        query->SQL()->SetText("select * from orders");
        auto* source = new TDataSource(module.get());
        source->SetDataSet(query);
    }
};

// Resident memory added by `count` open sessions, measured in a child process.
long SessionsKb(const std::string& cs, int count, bool sharing) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        SnapshotStore::SetSharing(sharing);
        {
            Session warm(cs);  // the pool's connection and the library's first-use costs
            warm.query->Open();
        }
        const long before = ResidentKb();
        std::vector<std::unique_ptr<Session>> sessions;
        for (int i = 0; i < count; ++i) {
            sessions.push_back(std::make_unique<Session>(cs));
            sessions.back()->query->Open();
        }
        const long added = ResidentKb() - before;
        if (write(pipefd[1], &added, sizeof added) != sizeof added) _exit(1);
        _exit(0);
    }
    close(pipefd[1]);
    long added = -1;
    if (read(pipefd[0], &added, sizeof added) != sizeof added) added = -1;
    close(pipefd[0]);
    waitpid(child, nullptr, 0);
    return added;
}

template <class F>
double MicrosEach(int times, F f) {
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i) f(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / times;
}

}  // namespace

int main(int argc, char** argv) {
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 1000;
    char dir[] = "/tmp/virn-bench-datasets.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string cs = std::string("Provider=SQLite;Data Source=") + dir + "/orders.db";
    {
        TConnectionString parsed(cs);
        SeedOrders(*OpenDriverConnection(parsed, true), ProviderOf(parsed));
    }

    const long one = SessionsKb(cs, 1, true);
    const long shared = SessionsKb(cs, sessions, true);
    const long unshared = SessionsKb(cs, sessions, false);

    // Time to open: a session whose rows are already shared, and one that reads its own.
    std::vector<std::unique_ptr<Session>> open;
    for (int i = 0; i < 50; ++i) open.push_back(std::make_unique<Session>(cs));
    open[0]->query->Open();
    const double openShared = MicrosEach(49, [&](int i) { open[i + 1]->query->Open(); });
    SnapshotStore::SetSharing(false);
    for (auto& s : open) s->query->Close();
    const double openOwn = MicrosEach(50, [&](int i) { open[i]->query->Open(); });
    SnapshotStore::SetSharing(true);

    // Walking one page the way the grid renders it: bookmark, 20 records of display texts, back.
    TADOQuery* q = open[0]->query;
    std::size_t bytes = 0;
    const double page = MicrosEach(2000, [&](int i) {
        q->SetRecNo(1 + (i * 20) % 980);
        TBookmark here = q->GetBookmark();
        q->DisableControls();
        for (int row = 0; row < 20 && !q->Eof(); ++row, q->Next())
            for (int f = 0; f < q->FieldCount(); ++f) bytes += q->Fields(f)->DisplayText().size();
        q->GotoBookmark(here);
        q->EnableControls();
    });

    std::printf("data sets on \"select * from orders\" (1,000 rows, 21 fields), one session each\n");
    std::printf("  resident memory, 1 data set:              %8ld KB\n", one);
    std::printf("  resident memory, %d shared data sets:   %8ld KB  (%.2f x one; goal < 5)\n", sessions,
                shared, one > 0 ? static_cast<double>(shared) / one : 0.0);
    std::printf("  resident memory, %d unshared (reference): %6ld KB  (%.2f x one)\n", sessions, unshared,
                one > 0 ? static_cast<double>(unshared) / one : 0.0);
    std::printf("  shared / unshared:                        %8.3f\n",
                unshared > 0 ? static_cast<double>(shared) / unshared : 0.0);
    std::printf("  open one, rows shared:                    %8.1f us\n", openShared);
    std::printf("  open one, rows read (reference):          %8.1f us  (%.1f x shared)\n", openOwn,
                openOwn / openShared);
    std::printf("  walk a page of 20 rows (display texts):   %8.1f us  (%zu bytes of text)\n", page,
                bytes / 2000);
    open.clear();
    std::filesystem::remove_all(dir);
    return 0;
}
