// THtmlWriter: the one way markup is written. Every control, body and script component appends its
// HTML through a writer over the output string it renders into.
//
// A writer holds a reference to that string and appends to it; it never copies, never allocates a
// buffer of its own and has no virtual calls, so writing through it costs what the appends cost.
// Each way in names the context the bytes land in and escapes the value for that context:
//
//   THtmlWriter w(out);
//   w.Raw("<A")                           // the framework's or the author's markup, as it is
//    .IdentAttr("NAME", Name())          //  NAME="..."   a component's name
//    .UnquotedAttr("HREF", url)          //  HREF=...     escaped for an unquoted attribute
//    .Attr("TITLE", title)               //  TITLE="..."  escaped for a quoted attribute
//    .Raw('>')
//    .Text(field->AsString())            // escaped HTML text
//    .Raw("</A>");
//
// Only Raw (and RawAttr, its attribute form) writes bytes unchanged: text that came from a browser
// or a database goes through one of the escaping forms, so it cannot reach the page unescaped by
// omission. Texts the application's author wrote (a caption, a template, a style) go through Raw,
// on purpose and visibly.
//
// Contexts:
//   Ident         a component name: the component model admits only identifiers (letters, digits,
//                 "_"), which need no escaping in any context, so it is written as it is.
//   Text          HTML text: & < > " [ as references (HtmlEscape).
//   Quoted        a value between double quotes: the same references.
//   Unquoted      a value without quotes: every byte that would end the value or open markup
//                 (white space, both quotes, the back quote, < and >) and "[" as references; "&" and
//                 "=" stay, since unquoted values are URLs whose "&name=value" pairs a browser reads
//                 as they are, and a reference there changes only the value, never the markup.
//   ScriptString  a script string literal inside a quoted attribute: script escapes first
//                 (JsStringEscape), then the attribute's references.
//   Url           a whole URL inside a quoted or an unquoted attribute: escaped as Unquoted, so its
//                 own "&" separators stay.
//   UnquotedScriptString
//                 a script string literal inside an unquoted attribute: script escapes first, then
//                 the Text references and the white space that would end the attribute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/SysUtils.h"

class THtmlWriter {
  public:
    explicit THtmlWriter(std::string& out) : out_(out) {}

    // The framework's own markup, or text the author wrote, written as it is.
    THtmlWriter& Raw(std::string_view markup) {
        out_ += markup;
        return *this;
    }
    THtmlWriter& Raw(char c) {
        out_ += c;
        return *this;
    }
    // A number in decimal (never needs escaping).
    THtmlWriter& Int(std::int64_t value) {
        AppendInt(out_, value);
        return *this;
    }

    // A component's name (see Ident above).
    THtmlWriter& Ident(std::string_view name) {
        out_ += name;
        return *this;
    }

    // Escaped for each context (see above).
    THtmlWriter& Text(std::string_view text) {
        AppendHtmlEscaped(out_, text);
        return *this;
    }
    THtmlWriter& Quoted(std::string_view value) {
        AppendHtmlEscaped(out_, value);
        return *this;
    }
    THtmlWriter& Unquoted(std::string_view value) {
        AppendUnquotedEscaped(out_, value);
        return *this;
    }
    THtmlWriter& ScriptString(std::string_view value) {
        AppendHtmlEscaped(out_, JsStringEscape(std::string(value)));
        return *this;
    }
    THtmlWriter& UnquotedScriptString(std::string_view value) {
        AppendUnquotedScriptEscaped(out_, value);
        return *this;
    }
    THtmlWriter& Url(std::string_view url) {
        AppendUnquotedEscaped(out_, url);
        return *this;
    }

    // ' NAME="value"', the value escaped for a quoted attribute.
    THtmlWriter& Attr(std::string_view name, std::string_view value) {
        Name(name).Raw('"').Quoted(value).Raw('"');
        return *this;
    }
    // ' NAME="ident"' and ' NAME=ident' for a component's name.
    THtmlWriter& IdentAttr(std::string_view name, std::string_view ident) {
        Name(name).Raw('"').Ident(ident).Raw('"');
        return *this;
    }
    THtmlWriter& UnquotedIdentAttr(std::string_view name, std::string_view ident) {
        Name(name).Ident(ident);
        return *this;
    }
    // ' NAME=value', the value escaped for an unquoted attribute.
    THtmlWriter& UnquotedAttr(std::string_view name, std::string_view value) {
        Name(name).Unquoted(value);
        return *this;
    }
    // ' NAME="url"', the URL escaped as Url.
    THtmlWriter& UrlAttr(std::string_view name, std::string_view url) {
        Name(name).Raw('"').Url(url).Raw('"');
        return *this;
    }
    // ' NAME=n'.
    THtmlWriter& IntAttr(std::string_view name, std::int64_t value) {
        Name(name).Int(value);
        return *this;
    }
    // ' NAME="value"' with the value as it is: the author's text, or a value this writer's caller
    // escaped already.
    THtmlWriter& RawAttr(std::string_view name, std::string_view value) {
        Name(name).Raw('"').Raw(value).Raw('"');
        return *this;
    }
    // ' NAME', an attribute without a value.
    THtmlWriter& Flag(std::string_view name) {
        out_ += ' ';
        out_ += name;
        return *this;
    }

    // The string written to, for the pieces that append to a string themselves.
    std::string& Out() { return out_; }

  private:
    THtmlWriter& Name(std::string_view name) {
        out_ += ' ';
        out_ += name;
        out_ += '=';
        return *this;
    }

    std::string& out_;  // the caller's output, appended to
};
