// Local stand-in for the page side of a session snapshot, replaced by the real one on merge.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/pages/VIRN_Session.h"

std::string VIRN_ModuleBuild(const TComponent& pageModule);
std::string VIRN_SavePageState(TVIRN_Session& session, const TVIRN_Session& fresh);
bool VIRN_RestorePageState(TVIRN_Session& target, std::string_view state,
                           const std::function<void(const std::string&)>& log);
