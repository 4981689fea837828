/*
 * Loads page modules from description text, checks the component tree that results, and writes a
 * module back to text to load it again. The registrars below run during static initialization, so
 * the class names in the descriptions are known before a test starts. The fixture holds one module
 * at a time, and a new load replaces it, which ends the life of the components found in the one
 * before. The later tests feed text that has to be refused, or accepted with a part left out, and
 * check which error comes and what it says.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "framework/core/VIRN_Assert.h"
#include "framework/pages/VIRN_HTML.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"
#include "tests/unit/pages/PagesFixtures.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class TPageModule : public TComponent {
  public:
    using TComponent::TComponent;
};

const auto moduleClass = TClassRegistrar<TPageModule>("TPageModule");
const auto bodyClass = TClassRegistrar<TTestBody, TVIRN_Body>("TTestBody");
const auto panelClass = TClassRegistrar<TTestPanel, TVIRN_Parent>("TTestPanel");
const auto leafClass = TClassRegistrar<TTestLeaf, TVIRN_Object>("TTestLeaf");

// Children are listed before their parents and out of order; Panel2 leaves a gap at its position 1.
const char* const kPage = R"(object Page: TPageModule
  object Label3: TTestLeaf
    ParentAndOrder = ('Body1', 2)
  end
  object Deep1: TTestLeaf
    ParentAndOrder = ('Panel2', 2)
  end
  object Label1: TTestLeaf
    Visible = False
    ParentAndOrder = ('Body1', 0)
  end
  object Deep0: TTestLeaf
    ParentAndOrder = ('panel2', 0)
  end
  object Panel2: TTestPanel
    ParentAndOrder = ('Body1', 1)
  end
  object Body1: TTestBody
    UseSessionCookie = True
    ParentAndOrder = ('', -1)
    Javascripts = ('Script2', '', 'Script1', 'Label1')
  end
  object Script1: TVIRN_Base_Javascript
  end
  object Script2: TVIRN_Base_Javascript
    Placement = jsLast
  end
  object Session1: TVIRN_Session
    MainBody = Body1
    TimeOutLength = 30
    Produce = prodAuto
  end
end
)";

class DescriptionTest : public ::testing::Test {
  protected:
    // The new module replaces the previous one before the text is read, so a pointer got from Find
    // must not be used after another Read. When ReadComponent throws, the next Read still starts
    // from an empty module.
    void Read(const std::string& text) {
        module = std::make_unique<TPageModule>(nullptr);
        ReadComponent(module.get(), text);
    }
    template <class T>
    T* Find(const std::string& name) {
        // Null means either that the name is unknown or that the component is not a T.
        return dynamic_cast<T*>(module->FindComponent(name));
    }
    std::unique_ptr<TPageModule> module;
};

TEST_F(DescriptionTest, StoredParentsAndOrdersRebuildTheTree) {
    Read(kPage);
    auto* body = Find<TTestBody>("Body1");
    auto* panel = Find<TTestPanel>("Panel2");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_THAT(Names(*body), ElementsAre("Label1", "Panel2", "Label3"));
    // Deep1 is listed first but asks for position 2, and Deep0 names its parent as 'panel2'.
    // Position 1 stays empty and shows as "-", so gaps are kept and parent names match without
    // regard to case.
    EXPECT_THAT(Names(*panel), ElementsAre("Deep0", "-", "Deep1"));
    EXPECT_EQ(Find<TTestLeaf>("Deep1")->Order(), 2);
    EXPECT_FALSE(Find<TTestLeaf>("Label1")->Visible());
    EXPECT_TRUE(body->UseSessionCookie());
    EXPECT_THAT(body->JavascriptNames(), ElementsAre("Script2", "", "Script1", ""))
        << "a name that is no script component gives an empty entry";

    auto* session = Find<TVIRN_Session>("Session1");
    EXPECT_EQ(session->MainBody(), body);
    EXPECT_EQ(session->TimeOutLength(), 30);
    EXPECT_EQ(session->Produce(), prodAuto);
    // Deep0 sits two levels down, in Panel2 on Body1, and still finds the session, which is listed
    // last in the text.
    EXPECT_EQ(Find<TTestLeaf>("Deep0")->Session(), session) << "loading the session reaches every page";
}

TEST_F(DescriptionTest, WrittenDescriptionReadsBackToTheSameTree) {
    Read(kPage);
    // Label3 moves from position 2 to 0 and pushes Label1 to 1 and Panel2 to 2. The text written
    // next has to hold these new positions, not the ones that were read.
    Find<TTestLeaf>("Label3")->SetOrder(0);
    const std::string written = WriteComponent(*module);
    EXPECT_THAT(written, HasSubstr("ParentAndOrder = ('Body1', 0)"));
    EXPECT_THAT(written, Not(HasSubstr("EnableCookies"))) << "defaults are left out";
    Read(written);
    EXPECT_THAT(Names(*Find<TTestBody>("Body1")), ElementsAre("Label3", "Label1", "Panel2"));
    EXPECT_THAT(Names(*Find<TTestPanel>("Panel2")), ElementsAre("Deep0", "-", "Deep1"));
    EXPECT_EQ(Find<TVIRN_Session>("Session1")->MainBody(), Find<TTestBody>("Body1"));
}

// A designer is told that a script file needs a <HEAD> and keeps the old value; a stored description
// that holds such a pair still loads, without the script file, and says so in the log.
TEST_F(DescriptionTest, AStoredScriptFileOnATemplateWithoutHeadIsAbandonedAndTheModuleLoads) {
    // The capture has to begin before the load, because the message is written to stderr while the
    // description is being read.
    testing::internal::CaptureStderr();
    ASSERT_NO_THROW(
        Read("object Page: TPageModule\n  object Html1: TVIRN_HTML\n"
             "    HTML = ('<HTML>', '<BODY>x</BODY>', '</HTML>')\n"
             "    UseJSfile = 'AjaxCtrl.js'\n  end\nend\n"));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("Html1: UseJSfile \"AjaxCtrl.js\" abandoned: HTML need to have <HEAD>."));
    auto* html = Find<TVIRN_HTML>("Html1");
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->UseJSfile(), "");
    // Outside loading the assignment is refused as before.
    EXPECT_THROW(html->SetUseJSfile("AjaxCtrl.js"), EVIRN_TemplateError);
    // The assignment refused above succeeds once the template has a head, and a lower-case tag is
    // enough.
    html->HTML().SetText("<HTML><head></head></HTML>");
    html->SetUseJSfile("AjaxCtrl.js");
    EXPECT_EQ(html->UseJSfile(), "AjaxCtrl.js");
}

TEST_F(DescriptionTest, ParentThatIsNotAContainerFailsTheLoad) {
    EXPECT_THROW(Read(R"(object Page: TPageModule
  object Leaf: TTestLeaf
  end
  object Child: TTestLeaf
    ParentAndOrder = ('Leaf', 0)
  end
end
)"),
                 Exception);
}

TEST_F(DescriptionTest, MalformedParentAndOrderIsRefused) {
    EXPECT_THROW(Read(R"(object Page: TPageModule
  object Child: TTestLeaf
    ParentAndOrder = ('Body1')
  end
end
)"),
                 Exception);
}

// A position grows the parent's list of children to it: one past any real page fails the load
// with the line, rather than claiming the memory or ending the process.
TEST_F(DescriptionTest, OrderOutOfRangeIsADescriptionErrorWithItsLine) {
    const auto page = [](const std::string& order, const std::string& more = "") {
        return "object Page: TPageModule\n  object Body1: TTestBody\n  end\n  object Child: TTestLeaf\n"
               "    ParentAndOrder = ('Body1', " +
               order + ")\n  end\n" + more + "end\n";
    };
    // -2 and 65536 lie just outside the two ends of the range; the other two are far beyond them.
    for (const char* order : {"-2", "400000000", "65536", "-9223372036854775807"}) {
        try {
            Read(page(order));
            ADD_FAILURE() << order << " loaded";
        } catch (const EDescriptionError& e) {
            EXPECT_EQ(e.Message(), "Line 5: ParentAndOrder of Child: order " + std::string(order) +
                                       " is out of range (-1 to 65535)");
        }
    }
    // The highest position loads, and what it writes loads again.
    Read(page("65535"));
    // Positions count from 0, so a child at 65535 makes a list of 65536 entries, of which the
    // first 65535 are empty.
    EXPECT_EQ(Find<TTestBody>("Body1")->ChildCount(), 65536);
    Read(WriteComponent(*module));
    EXPECT_EQ(Find<TTestLeaf>("Child")->Order(), 65535);
    // Nothing may then be appended or pushed past it, which would write a position beyond it.
    for (const char* order : {"-1", "65535"}) {
        // Order -1 appends, which would put Late at 65536; order 65535 would put Late there and
        // push Child to 65536. Both orders are within the range, so the failure is an assertion
        // and not a description error.
        const std::string more =
            "  object Late: TTestLeaf\n    ParentAndOrder = ('Body1', " + std::string(order) + ")\n  end\n";
        EXPECT_THROW(Read(page("65535", more)), EAssertionFailed) << order;
    }
}

}  // namespace
