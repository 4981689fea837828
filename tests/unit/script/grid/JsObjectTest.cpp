#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/script/VIRN_JsObject.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

// The smallest script component; it counts the calls of the virtual font setter.
class TCountingJsObject : public TVIRN_JsObject {
  public:
    using TVIRN_JsObject::TVIRN_JsObject;
    void RenderHTML(std::string& out) override { out = "<div style=\"" + Style() + "\"></div>"; }
    void SetPostedValue(const std::string&) override {}
    void SetFont(const TFont& font) override {
        ++fontSets;
        TVIRN_JsObject::SetFont(font);
    }
    int fontSets = 0;
};

[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TCountingJsObject, TVIRN_JsObject>("TCountingJsObject");

TEST(JsObject, AssigningAFontCopiesItAndRecomputesStyle) {
    TCountingJsObject js(nullptr);
    EXPECT_EQ(js.Style(), "");
    TFont font;
    font.SetName("Arial");
    font.SetSize(12);
    font.SetStyle(TFontStyles{fsBold});
    js.SetFont(font);
    EXPECT_EQ(js.Font(), font);
    EXPECT_EQ(js.Style(), "font-size: 12pt; font-family: Arial; color: #000000; font-weight: bold");
    EXPECT_EQ(js.fontSets, 1);  // the copy's own change notification does not call the setter again

    // A Style set directly lasts until the font changes again, in place this time.
    js.SetStyle("color: red");
    EXPECT_EQ(js.Style(), "color: red");
    js.Font().SetSize(9);
    EXPECT_EQ(js.fontSets, 2);  // an in-place change goes through the virtual setter
    EXPECT_EQ(js.Style(), "font-size: 9pt; font-family: Arial; color: #000000; font-weight: bold");
}

TEST(JsObject, DescriptionFontLinesRecomputeTheStoredStyleAndWriteBack) {
    TComponent module(nullptr);
    ReadComponent(&module,
                  "object M: TComponent\n"
                  "  object J: TCountingJsObject\n"
                  "    Style = 'stale'\n"
                  "    Font.Size = 12\n"
                  "  end\n"
                  "end\n");
    auto* js = dynamic_cast<TCountingJsObject*>(module.FindComponent("J"));
    ASSERT_NE(js, nullptr);
    EXPECT_EQ(js->Style(), "font-size: 12pt; font-family: MS Sans Serif; color: #000000");

    TComponent copy(nullptr);
    ReadComponent(&copy, WriteComponent(module));
    auto* again = dynamic_cast<TCountingJsObject*>(copy.FindComponent("J"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Font().Size(), 12);
    EXPECT_EQ(again->Style(), js->Style());
}

}  // namespace
