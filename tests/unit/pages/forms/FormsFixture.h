// A page module for the generated-page tests: a session (identifier 7, script name /app/layouts.so)
// and a generated form named Main, with small test parts that stand for controls, page sections,
// images and the site setup.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "framework/core/VIRN_Dispatch.h"
#include "framework/core/VIRN_PageParts.h"
#include "framework/pages/VIRN_Form.h"
#include "framework/pages/VIRN_Session.h"
#include "platform/vcl/Component.h"
#include "tests/unit/support/RequestDoubles.h"

// A control that renders as <Name> (WML {Name}, postfields (Name)) and counts its clicks.
class TTestControl : public TVIRN_Object, public IVIRN_EventControl {
  public:
    using TVIRN_Object::TVIRN_Object;
    void RenderHTML(std::string& out) override { out = "<" + Name() + ">"; }
    void RenderWML(std::string& out) override { out = "{" + Name() + "}"; }
    void RenderWMLPostFields(std::string& out) override { out = "(" + Name() + ")"; }
    void SetPostedValue(const std::string& value) override { posted = value; }
    bool HasServerEvents() const override { return serverEvents; }
    IVIRN_EventControl* AsEventControl() override { return this; }
    void DoUserEvent(TVIRN_UserEvent event) override {
        if (event == ueClick) ++clicks;
    }
    std::string posted;
    bool serverEvents = false;
    int clicks = 0;
};

// A page section with the row data a generated form lays out.
class TTestSection : public TVIRN_Parent, public IVIRN_FormSection {
  public:
    using TVIRN_Parent::TVIRN_Parent;
    void RenderHTML(std::string& out) override { out = "[" + Name() + "]"; }
    void SetPostedValue(const std::string&) override {}
    int RowWidth() const override { return width; }
    int RowHeight() const override { return height; }
    TVIRN_HorzAlignment RowHorzAlign() const override { return horz; }
    TVIRN_VertAlignment RowVertAlign() const override { return vert; }
    int width = 0, height = 0;
    TVIRN_HorzAlignment horz = alhLeft;
    TVIRN_VertAlignment vert = alvTop;
};

class TTestImage : public TVIRN_Object, public IVIRN_ImageFile {
  public:
    using TVIRN_Object::TVIRN_Object;
    void RenderHTML(std::string& out) override { out.clear(); }
    void SetPostedValue(const std::string&) override {}
    std::string ImageURL() const override { return "img/back.gif"; }
    std::string ImageLocalFile() const override { return "/srv/img/back.gif"; }
};

class TTestSetup : public TComponent, public IVIRN_ImagePath {
  public:
    using TComponent::TComponent;
    std::string ImagePath() const override { return path; }
    std::string path;
};

class FormsTest : public ::testing::Test {
  protected:
    FormsTest() {
        session->SetName("Session");
        session->SetSessionID(7);
        form->SetName("Main");
        form->SetSession(session);
        session->SetMainBody(form);
        request.ScriptName = "/app/layouts.so";
        session->SetRequest(&request);
    }

    // A component of class T named name, placed below parent when one is given.
    template <class T>
    T* Add(const std::string& name, TVIRN_Parent* parent = nullptr) {
        auto* c = new T(module.get());
        c->SetName(name);
        if constexpr (std::is_base_of_v<TVIRN_Object, T>)
            if (parent) c->SetParent(parent);
        return c;
    }

    // The page with the clock values that change per rendering replaced by fixed texts.
    static std::string Stable(const std::string& page) {
        std::string s = std::regex_replace(page, std::regex("_VIRN_SERVERTIMESTAMP value=[0-9]{14}"),
                                           "_VIRN_SERVERTIMESTAMP value=STAMP");
        return std::regex_replace(s, std::regex("_VIRN_STAMP=[0-9.]+"), "_VIRN_STAMP=NOW");
    }
    std::string Html(TVIRN_Body& body) {
        std::string out;
        body.RenderHTML(out);
        return Stable(out);
    }

    std::unique_ptr<TComponent> module = std::make_unique<TComponent>(nullptr);
    TVIRN_Session* session = new TVIRN_Session(module.get());
    TVIRN_Form* form = new TVIRN_Form(module.get());
    TTestRequest request;
};
