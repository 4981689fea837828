// The page side of a session snapshot: what a session's page module holds that its next request
// depends on, kept as what differs from a freshly built module of the same class.
//
// A session store keeps one fresh module per manager (built with OnCreateSession and never served)
// and, for every session it writes, the text VIRN_SavePageState makes:
//
//   auto reference = VIRN_ReadFreshPageState(*fresh);                // once, shared by every writer
//   std::string state = VIRN_SavePageState(*session, *reference);   // under the session's lock
//   ...  // later, maybe in another process built from the same module:
//   TVIRN_Session* target = ...;                                    // a new session, never served
//   if (!VIRN_RestorePageState(*target, state, [](const std::string& line) { Log(line); })) ...
//
// The text holds, for the session's module and every module its owner holds:
//   - published properties whose values differ from the fresh module's, as the description writer
//     writes them (an item of a collection by its index); lines a body's rendering writes into
//     Variables ("TEMPLATE ..." names) are left out, rendering writes them again;
//   - named components made or freed at run time;
//   - each data set's state: open or closed, record number, the parameters of a query, the index
//     definitions of a client data set, a pending edit or insert (sort orders, SQL text and index
//     names are published properties);
//   - the session's current and next body, its hit count, and the submit count of every handled body;
//   - what the application writes through the session's OnSaveState event, as name=value pairs.
// It names the build of the module it came from (VIRN_ModuleBuild). Restoring into another build
// drops what no longer exists, one log line each; a damaged or foreign text restores nothing.
//
// Nothing here runs on the request path.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TComponent;
class TVIRN_Session;

// What OnSaveState writes: name=value pairs, any bytes in either; a second write of a name
// replaces the first.
//
//   session->OnSaveState = [](TVIRN_Session*, TVIRN_StateWriter& state) { state.Write("User", user); };
class TVIRN_StateWriter {
  public:
    void Write(const std::string& name, const std::string& value);
    const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

  private:
    std::vector<std::pair<std::string, std::string>> items_;  // in the order first written
};

// What OnRestoreState reads: the pairs OnSaveState wrote.
//
//   session->OnRestoreState = [](TVIRN_Session*, const TVIRN_StateReader& state) {
//       if (state.Has("User")) user = state.Read("User");
//   };
class TVIRN_StateReader {
  public:
    explicit TVIRN_StateReader(std::vector<std::pair<std::string, std::string>> items)
        : items_(std::move(items)) {}
    bool Has(const std::string& name) const;
    // The value written under name; otherwise when none was.
    std::string Read(const std::string& name, const std::string& otherwise = std::string()) const;
    const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

  private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// The build of a page module (a session's owner): a stable hash (32 hexadecimal characters) of the
// description of every component it holds, as the writer writes it, and of the handler tables of
// their classes.
std::string VIRN_ModuleBuild(const TComponent& pageModule);

// What a save compares with: a fresh session's page module read once (its build, and the values
// and states of every component), immutable, so any number of writers on any threads may share it.
// fresh is a freshly built session that was never served; reads of one fresh module take turns.
struct TVIRN_FreshPageState;
std::shared_ptr<const TVIRN_FreshPageState> VIRN_ReadFreshPageState(const TVIRN_Session& fresh);

// What the session's page module (its owner and every module that owner holds) holds that differs
// from fresh, of a session of the same class. Calls the session's OnSaveState. Runs while no
// request uses the session (the caller holds its request lock); takes no other lock.
//
//   auto fresh = VIRN_ReadFreshPageState(*reference);   // once per module build
//   std::string state = VIRN_SavePageState(*session, *fresh);
std::string VIRN_SavePageState(TVIRN_Session& session, const TVIRN_FreshPageState& fresh);
// The same, reading fresh for this one save.
std::string VIRN_SavePageState(TVIRN_Session& session, const TVIRN_Session& fresh);

// Applies a saved state onto target, a freshly built session that has served nothing yet, then
// calls its OnRestoreState. Never throws for bad or foreign input: each item that no longer applies
// is dropped with one call of log; returns false (and logs one line) when the state is unusable
// (damaged, truncated, foreign, not a page state), having applied nothing. Marks the session
// Restored when it applies the state.
bool VIRN_RestorePageState(TVIRN_Session& target, std::string_view state,
                           const std::function<void(const std::string&)>& log);
