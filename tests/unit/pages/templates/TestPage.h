// A small page for the body tests: a module that owns a session, a template body and test controls
// that implement the dispatch interfaces and write what the body asks of them into one log.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/VIRN_Dispatch.h"
#include "framework/pages/VIRN_HTML.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_Request.h"
#include "platform/vcl/Component.h"
#include "tests/unit/support/RequestDoubles.h"

using TLog = std::vector<std::string>;

// A control that logs its posted value ("Name=value") and its server events ("Name change").
class TLoggedControl : public TVIRN_Object, public IVIRN_EventControl, public IVIRN_SectionControl {
  public:
    TLoggedControl(TComponent* owner, const std::string& name, TVIRN_Parent* parent, TLog& log)
        : TVIRN_Object(owner), log_(log) {
        SetName(name);
        SetParent(parent);
    }
    void RenderHTML(std::string& out) override { out = "<" + Name() + ">"; }
    void RenderWML(std::string& out) override { out = "{" + Name() + "}"; }
    void SetPostedValue(const std::string& value) override { Log(Name() + "=" + value); }
    bool HasServerEvents() const override { return serverEvents; }
    IVIRN_EventControl* AsEventControl() override { return this; }
    void DoUserEvent(TVIRN_UserEvent event) override {
        static const char* const kinds[] = {"", "change", "click", "focus", "blur"};
        Log(Name() + " " + kinds[event]);
    }
    bool Disabled() const override { return disabled; }

    bool serverEvents = false;
    bool disabled = false;

  protected:
    void Log(const std::string& line) { log_.push_back(line); }

  private:
    TLog& log_;
};

class TTestButton : public TLoggedControl, public IVIRN_FieldClickControl {
  public:
    using TLoggedControl::TLoggedControl;
    bool IsDefaultButton() const override { return isDefault; }
    bool isDefault = false;
};

class TTestRadio : public TLoggedControl, public IVIRN_RadioButton {
  public:
    TTestRadio(TComponent* owner, const std::string& name, TVIRN_Parent* parent, TLog& log, std::string group)
        : TLoggedControl(owner, name, parent, log), group_(std::move(group)) {}
    const std::string& GroupName() const override { return group_; }
    void SetChecked(bool on) override { checked = on; }
    bool checked = true;

  private:
    std::string group_;
};

class TTestCheckBox : public TLoggedControl, public IVIRN_CheckBox {
  public:
    using TLoggedControl::TLoggedControl;
    void SetChecked(bool on) override { checked = on; }
    void SetPostedValue(const std::string& value) override { checked = value == Name(); }
    bool checked = true;
};

class TTestCombo : public TLoggedControl, public IVIRN_SelectionControl {
  public:
    using TLoggedControl::TLoggedControl;
    void SaveSelection() override { Log(Name() + " saved"); }
};

class TTestTable : public TLoggedControl, public IVIRN_TableControl {
  public:
    using TLoggedControl::TLoggedControl;
    void DoUserClickRow(int row) override { Log(Name() + " row " + std::to_string(row)); }
    void DoUserClickCell(int row, int column) override {
        Log(Name() + " cell row " + std::to_string(row) + " col " + std::to_string(column));
    }
};

class TTestImage : public TLoggedControl, public IVIRN_ImageControl {
  public:
    using TLoggedControl::TLoggedControl;
    void ImageClick(int x, int y) override {
        Log(Name() + " at " + std::to_string(x) + "," + std::to_string(y));
    }
};

class TTestTimer : public TLoggedControl, public IVIRN_TimerControl {
  public:
    using TLoggedControl::TLoggedControl;
    void DoTimer() override { Log(Name() + " timer"); }
};

class TTestGrid : public TLoggedControl, public IVIRN_GridControl {
  public:
    using TLoggedControl::TLoggedControl;
    bool TitleSort() const override { return titleSort; }
    void SortByColumnIndex(int column) override { Log(Name() + " sort " + std::to_string(column)); }
    void DoTitleClick(int column) override { Log(Name() + " title " + std::to_string(column)); }
    void DoCellClick(int column, const std::string& key) override {
        Log(Name() + " cell " + std::to_string(column) + " key " + key);
    }
    bool titleSort = true;
};

class TTestMenu : public TLoggedControl, public IVIRN_MenuControl {
  public:
    using TLoggedControl::TLoggedControl;
};

class TTestAutoload : public TLoggedControl, public IVIRN_Autoload {
  public:
    using TLoggedControl::TLoggedControl;
    TVIRN_Body* Frameset() const override { return frameset; }
    TVIRN_Body* Form() const override { return form; }
    TVIRN_Body* frameset = nullptr;
    TVIRN_Body* form = nullptr;
};

// A container control, to nest controls below the body.
class TTestPanel : public TVIRN_Parent {
  public:
    TTestPanel(TComponent* owner, const std::string& name, TVIRN_Parent* parent) : TVIRN_Parent(owner) {
        SetName(name);
        SetParent(parent);
    }
    void RenderHTML(std::string& out) override { out = "<panel>"; }
    void SetPostedValue(const std::string&) override {}
};

// The page module: it owns the session and a template body named Page that handles posts.
struct TTestPage {
    TTestPage() {
        session->SetName("Session");
        body->SetName("Page");
        body->SetHandleRequests(true);
        body->SetSession(session);
        session->SetMainBody(body);
    }
    template <class T, class... A>
    T* Add(const std::string& name, A&&... args) {
        return new T(module.get(), name, body, log, std::forward<A>(args)...);
    }

    std::unique_ptr<TComponent> module = std::make_unique<TComponent>(nullptr);
    TVIRN_Session* session = new TVIRN_Session(module.get());
    TVIRN_HTML* body = new TVIRN_HTML(module.get());
    TLog log;
};
