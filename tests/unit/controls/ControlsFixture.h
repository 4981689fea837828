// A page for the control tests: a module owning a session (identifier 5) and a template body named
// Page whose template carries the event-handler marker, plus a request/response pair.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/core/VIRN_JsObjects.h"
#include "framework/pages/VIRN_HTML.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Response.h"
#include "platform/db/DBClient.h"
#include "platform/vcl/Component.h"
#include "tests/unit/support/RequestDoubles.h"

// A client data set owned by owner with one column "F" of type and one row holding value.
inline TClientDataSet* OneValue(TComponent* owner, TFieldType type, const Variant& value) {
    auto* data = new TClientDataSet(owner);
    data->FieldDefs()->Add("F", type, 40);
    data->CreateDataSet();
    data->Append();
    data->FieldByName("F")->SetValue(value);
    data->Post();
    return data;
}

// A container below the body, for nesting; not a control itself.
class TTestPanel : public TVIRN_Parent {
  public:
    using TVIRN_Parent::TVIRN_Parent;
    void RenderHTML(std::string& out) override { out.clear(); }
    void SetPostedValue(const std::string&) override {}
};

class ControlsTest : public ::testing::Test {
  protected:
    ControlsTest() {
        TVIRN_JsCtrl::BeginRequest();
        session->SetName("Session");
        session->SetSessionID(5);
        body->SetName("Page");
        body->SetSession(session);
        body->HTML().SetText("<HTML><HEAD></HEAD><BODY>[!--TEMPLATE EVENTHANDLER--!]</BODY></HTML>");
        session->SetMainBody(body);
        request.ScriptName = "/apps/quillet.so";
        session->SetRequest(&request);
    }
    ~ControlsTest() override { TVIRN_JsCtrl::BeginRequest(); }

    // A control of class T named name on the body (or on parent).
    template <class T>
    T* Add(const std::string& name, TVIRN_Parent* parent = nullptr) {
        auto* c = new T(module.get());
        c->SetName(name);
        c->SetParent(parent ? parent : body);
        return c;
    }
    template <class T>
    static std::string Html(T* control) {
        std::string out;
        control->RenderHTML(out);
        return out;
    }
    template <class T>
    static std::string Wml(T* control) {
        std::string out;
        control->RenderWML(out);
        return out;
    }

    TTestRequest request;
    TTestResponse response;
    std::unique_ptr<TComponent> module = std::make_unique<TComponent>(nullptr);
    TVIRN_Session* session = new TVIRN_Session(module.get());
    TVIRN_HTML* body = new TVIRN_HTML(module.get());
};
