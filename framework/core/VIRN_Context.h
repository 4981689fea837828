// What the components of a page ask of the page, the session and the site they serve.
//
// Controls and script components sit below the bodies, the session and the session manager: they
// reach them only through these interfaces, which the upper classes implement (TVIRN_Base_HTML,
// TVIRN_Session, TVIRN_SessionMgr). A component finds its session through its parents:
//
//   if (const IVIRN_SessionContext* session = SessionContext())
//       if (const TVIRN_CustomRequest* request = session->Request()) ...
//
// The pointers to the full classes (AsSession, AsManager) are there for code above them, which
// knows those classes.
#pragma once

#include <string>

#include "platform/rtl/SysUtils.h"

class TVIRN_CustomRequest;
class TVIRN_Parent;
class TVIRN_Session;
class TVIRN_SessionMgr;

// The site of a session: what the session manager that made it tells its pages.
class IVIRN_SiteContext {
  public:
    // The name of the posted field and of the cookie that carry the session identifier.
    static const std::string SessionIDName;

    virtual TVIRN_SessionMgr* AsManager() = 0;
    virtual const std::string& SiteName() const = 0;
    virtual int SiteID() const = 0;
    virtual const std::string& WebAdministrator() const = 0;
    // The extension module's file name.
    virtual const std::string& ModuleFile() const = 0;
    // True when the site records network statistics.
    virtual bool NetworkStatistics() const = 0;

  protected:
    ~IVIRN_SiteContext() = default;
};

// The session a page serves.
class IVIRN_SessionContext {
  public:
    virtual TVIRN_Session* AsSession() = 0;
    // Site number in the high 8 bits, session number in the low 24.
    virtual int SessionID() const = 0;
    // The request being served, or none.
    virtual TVIRN_CustomRequest* Request() const = 0;
    // The manager's site, or none.
    virtual IVIRN_SiteContext* Site() const = 0;
    // The body that handles the request being served, as the root of its page tree; or none.
    virtual TVIRN_Parent* CurrentPage() const = 0;

  protected:
    ~IVIRN_SessionContext() = default;
};

// A template that cannot take what is asked of it.
class EVIRN_TemplateError : public Exception {
  public:
    using Exception::Exception;
};

// A template page: a body rendered from its author's HTML text.
class IVIRN_TemplatePage {
  public:
    // The template text (the bound field's text, or the lines each followed by CR LF); good until
    // the next call or change.
    virtual const std::string& TemplateText() const = 0;
    // Whether the template holds the marker of the event script ("[!--TEMPLATE EVENTHANDLER--!]").
    virtual bool HasEventHandlerMarker() const = 0;

  protected:
    ~IVIRN_TemplatePage() = default;
};
