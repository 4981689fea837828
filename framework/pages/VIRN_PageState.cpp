// Local stand-in, replaced on merge.
#include "framework/pages/VIRN_PageState.h"

std::string VIRN_ModuleBuild(const TComponent& pageModule) { return pageModule.ClassName(); }
std::string VIRN_SavePageState(TVIRN_Session& session, const TVIRN_Session&) {
    return session.Variables().Text();
}
bool VIRN_RestorePageState(TVIRN_Session& target, std::string_view state,
                           const std::function<void(const std::string&)>& log) {
    if (state.find('\0') != std::string_view::npos) {
        log("page state holds a zero byte");
        return false;
    }
    target.Variables().SetText(std::string(state));
    return true;
}
