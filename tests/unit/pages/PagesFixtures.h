// Small page components and a request/response pair for the pages tests.
#pragma once

#include <string>
#include <vector>

#include "framework/core/VIRN_Objects.h"
#include "framework/pages/VIRN_Body.h"
#include "framework/pages/VIRN_Session.h"
#include "framework/request/VIRN_Request.h"
#include "framework/request/VIRN_Response.h"
#include "tests/unit/support/RequestDoubles.h"

// A body that renders a fixed text naming itself and the produce mode; it can be told to fail.
class TTestBody : public TVIRN_Body {
  public:
    using TVIRN_Body::TVIRN_Body;
    void RenderHTML(std::string& out) override {
        DoShow();
        if (failRender) throw Exception("render failed");
        out = "html:" + Name();
    }
    void RenderWML(std::string& out) override {
        DoShow();
        out = "wml:" + Name();
    }
    bool failRender = false;
};

// A leaf control that keeps the value posted to it and can act as the page's default button.
class TTestLeaf : public TVIRN_Object {
  public:
    using TVIRN_Object::TVIRN_Object;
    void RenderHTML(std::string& out) override { out = "<" + Name() + ">"; }
    void SetPostedValue(const std::string& value) override { posted = value; }
    bool IsDefaultButton() const override { return isDefault; }
    std::string posted;
    bool isDefault = false;
};

// A container that renders nothing of its own.
class TTestPanel : public TVIRN_Parent {
  public:
    using TVIRN_Parent::TVIRN_Parent;
    void RenderHTML(std::string& out) override { out.clear(); }
    void SetPostedValue(const std::string&) override {}
};

// Creates a component of class T on owner with a name.
template <class T>
T* Make(TComponent* owner, const std::string& name) {
    auto* c = new T(owner);
    c->SetName(name);
    return c;
}

// The names of a container's children in order, "-" for an empty entry.
inline std::vector<std::string> Names(const TVIRN_Parent& parent) {
    std::vector<std::string> names;
    for (const TVIRN_Object* child : parent.Children()) names.push_back(child ? child->Name() : "-");
    return names;
}
