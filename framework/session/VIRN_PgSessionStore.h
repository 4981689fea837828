// The session store that several sites share in one PostgreSQL database, opened by a SessionStore
// setting "postgresql:" followed by a connection string ("Host=...;Port=...;Database=...;
// User ID=...;Password=..."). A session is held by one site at a time, named in its row; a site
// takes over the sessions of a site whose heartbeat has lapsed, one at a time, as their visitors
// come (docs/deploy.md).
#pragma once

#include <memory>
#include <string>

#include "framework/session/VIRN_SessionStore.h"

// How often a site writes its heartbeat, and how long after its last one it counts as gone.
constexpr int PgSessionStoreBeatMs = 300;
constexpr int PgSessionStoreAliveMs = 1200;

// Opens the store for the module and site, whose public prefix (/site1) the sites table records
// for redirects. Creates the tables when missing. Raises Exception, the password masked, when the
// database cannot be reached.
std::unique_ptr<TVIRN_SessionStore> OpenPgSessionStore(const std::string& connection,
                                                       const std::string& module, int site,
                                                       const std::string& prefix);
// Holds the store's heartbeats back while held is true, as a site that stalls does (for tests).
void HoldPgSessionStoreBeats(TVIRN_SessionStore& store, bool held);
