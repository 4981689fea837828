// The administrator's live statistics page of a session manager: the current number of sessions
// and, for every measured item of the statistics store (response time, network time, answer and
// request sizes), the totals and the averages by hour of day, day of month, day of week and month,
// each drawn as a bar chart in SVG by the server (no script on the page).
//
// The manager serves it for the query text "statistics" to a visitor whose Basic credentials are
// those of its administrator component; see docs/sessions.md.
//
//   std::string page = RenderStatisticsPage(manager->Statistics(), manager->SessionCount(), "site1");
#pragma once

#include <string>

class TVIRN_SesStat;

// The complete HTML page (UTF-8, texts ASCII). stats may be none (statistics never gathered);
// siteName is escaped.
std::string RenderStatisticsPage(const TVIRN_SesStat* stats, int sessionCount, const std::string& siteName);
