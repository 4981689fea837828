#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/request/VIRN_HtmlWriter.h"

namespace {

std::string Written(const std::function<void(THtmlWriter&)>& write) {
    std::string out = "<";  // a writer appends: what is there stays
    THtmlWriter w(out);
    write(w);
    return out;
}

// One hostile value through every context: each form neutralises what would break out of its own
// context, and leaves alone what the context can hold.
TEST(HtmlWriter, EachContextEscapesForItself) {
    const std::string hostile = "a b\"c'd<e>f&g=h[i`j\r\n\tk";
    struct {
        const char* name;
        std::function<void(THtmlWriter&)> write;
        std::string expected;
    } cases[] = {
        {"raw", [&](THtmlWriter& w) { w.Raw(hostile); }, "<" + hostile},
        {"text", [&](THtmlWriter& w) { w.Text(hostile); }, "<a b&quot;c'd&lt;e&gt;f&amp;g=h&#91;i`j\r\n\tk"},
        {"quoted", [&](THtmlWriter& w) { w.Attr("V", hostile); },
         "< V=\"a b&quot;c'd&lt;e&gt;f&amp;g=h&#91;i`j\r\n\tk\""},
        {"unquoted", [&](THtmlWriter& w) { w.UnquotedAttr("V", hostile); },
         "< V=a&#32;b&quot;c&#39;d&lt;e&gt;f&g=h&#91;i&#96;j&#13;&#10;&#9;k"},
        {"url", [&](THtmlWriter& w) { w.UrlAttr("HREF", "x.so?a=1&b=c d\""); },
         "< HREF=\"x.so?a=1&b=c&#32;d&quot;\""},
        {"script string",
         [&](THtmlWriter& w) {
             w.Raw(" OnClick=\"f(&quot;").ScriptString("x\"');</script>").Raw("&quot;)\"");
         },
         "< OnClick=\"f(&quot;x\\&quot;\\');\\x3C/script&gt;&quot;)\""},
        {"unquoted script string",
         [&](THtmlWriter& w) { w.Raw(" OnClick=f('").UnquotedScriptString("a b\t'&\f").Raw("')"); },
         "< OnClick=f('a&#32;b&#9;\\'&amp;&#12;')"},
        {"names, numbers and flags",
         [&](THtmlWriter& w) {
             w.IdentAttr("ID", "B_1")
                 .UnquotedIdentAttr("NAME", "B_1")
                 .IntAttr("SIZE", -3)
                 .Flag("DISABLED")
                 .Int(7);
         },
         "< ID=\"B_1\" NAME=B_1 SIZE=-3 DISABLED7"},
    };
    for (const auto& c : cases) EXPECT_EQ(Written(c.write), c.expected) << c.name;
}

// The URLs the framework writes without quotes keep every byte: their separators are what a
// browser reads in an unquoted value.
TEST(HtmlWriter, FrameworkUrlsStayAsTheyAre) {
    const std::string url = "quillet.so?_VIRN_SESSIONID=5:Page&Orders=Orders&_VIRN_DATA=1:2";
    EXPECT_EQ(Written([&](THtmlWriter& w) { w.UnquotedAttr("HREF", url); }), "< HREF=" + url);
}

}  // namespace
