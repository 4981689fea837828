// The orders demo's page module: every user session gets its own instance, created from the
// module's description by the session module's create-session handler.
//
// It holds the session component Client_User_Session and the main body VIRN_HTML2. Until the
// template pages arrive, VIRN_HTML2 is a TQuilletStartPage: a short page that carries the session
// identifier in its form, so the browser's next post finds the session again.
#pragma once

#include <string>

#include "framework/pages/VIRN_Body.h"
#include "framework/pages/VIRN_Session.h"
#include "platform/vcl/Component.h"

// A plain page naming the session and counting its requests; it posts back to the module.
class TQuilletStartPage : public TVIRN_Body {
public:
    explicit TQuilletStartPage(TComponent* AOwner) : TVIRN_Body(AOwner) {}
    void RenderHTML(std::string& out) override;
};

class TfMainWebModule : public TComponent {
public:
    // The stored description the module is created from.
    static const std::string Description;

    explicit TfMainWebModule(TComponent* AOwner) : TComponent(AOwner) {}

    // The session on this module, found by name once the module has been read.
    TVIRN_Session* Client_User_Session() const;
};
