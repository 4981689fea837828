// Images and hot spots: the image's HTML and WML, its address from the site setup, automatic
// sizing, and the hot spot a posted click position reaches.
#include <gmock/gmock.h>

#include "framework/controls/VIRN_Image.h"
#include "framework/core/VIRN_Setup.h"
#include "framework/pages/VIRN_Frameset.h"
#include "platform/vcl/Description.h"
#include "tests/unit/controls/ControlsFixture.h"
#include "tests/unit/controls/images/ImageFiles.h"

namespace {

using namespace imagefiles;
using ::testing::ElementsAre;

// Renders images, resolves their addresses through a shared setup, measures picture files and
// sends clicks to hot spots. Images made by the helper use that setup, whose local path is the
// temporary folder, so a test that needs a measured size writes the file before naming it on the
// image. Hot spots append their name to the log when clicked, and tests add image handlers that
// write there too, so the log shows who was reached and in what order.
class ImageTest : public ControlsTest {
  protected:
    TVIRN_Image* Image(const std::string& name = "Map") {
        auto* image = Add<TVIRN_Image>(name);
        image->SetSetup(setup);
        return image;
    }
    TVIRN_HotSpot* Spot(TVIRN_Image* image, const std::string& name, int x1, int y1, int x2, int y2) {
        auto* spot = new TVIRN_HotSpot(module.get());
        spot->SetName(name);
        spot->SetImageParent(image);
        spot->SetBounds(x1, y1, x2, y2);
        spot->OnUserClick = [this](TObject* sender) {
            log.push_back(static_cast<TComponent*>(sender)->Name());
        };
        return spot;
    }

    // Must stay declared before setup: members are initialised in declaration order, and the
    // setup's initialiser reads folder.Path().
    TFolder folder;
    TVIRN_Setup* setup = [this] {
        auto* s = new TVIRN_Setup(module.get());
        s->SetImagePath("img");
        s->SetLocalImagePath(folder.Path());
        return s;
    }();
    std::vector<std::string> log;
};

TEST_F(ImageTest, UnderTheDebuggingHostTheSourceIsTheLocalFileUnlessTagIs777) {
    request.LocalDebugHost = true;
    TVIRN_Image* image = Image();
    image->SetImageFile("a.gif");
    image->SetClickable(false);
    EXPECT_EQ(Html(image),
              "<IMG NAME=Map SRC=\"file://" + folder.Path() + "a.gif\" ALT=\"Map\" HEIGHT=80 WIDTH=130>");
    // This tag value selects the web address although the debugging host is still on.
    image->SetTag(TVIRN_Base_Image::WebAddressTag);
    EXPECT_EQ(Html(image), "<IMG NAME=Map SRC=\"img/a.gif\" ALT=\"Map\" HEIGHT=80 WIDTH=130>");
    // WML has no Tag rule.
    EXPECT_EQ(Wml(image), "<img src=\"/file://" + folder.Path() +
                              "a.gif\" alt=\"Map\" height=\"80\" width=\"130\" align=\"top\"/>");

    request.LocalDebugHost = false;  // the module has served a real server's request
    // With the tag back at 0, the web address can now come only from the host flag.
    image->SetTag(0);
    EXPECT_EQ(Html(image), "<IMG NAME=Map SRC=\"img/a.gif\" ALT=\"Map\" HEIGHT=80 WIDTH=130>");
}

TEST_F(ImageTest, HtmlOfEachKind) {
    TVIRN_Image* image = Image();
    // The directory part is dropped, so just "a.gif" is kept and later joined to the setup's path.
    image->SetImageFile("/some/where/a.gif");
    EXPECT_EQ(image->ImageFile(), "a.gif");
    // Quotes and the opening bracket are escaped in the output, while the closing bracket stays as
    // it is.
    image->SetAltText("Map of \"north\" [1]");
    image->SetTitle("Click a region");
    image->JS_OnUserMouseOver().SetScript("hi();");

    EXPECT_EQ(Html(image),
              "<INPUT TYPE=\"IMAGE\" ID=\"Map\" NAME=\"Map\" SRC=\"img/a.gif\" ALT=\"Map of "
              "&quot;north&quot; &#91;1]\" " +
                  image->ClientEventAttributes() + " HEIGHT=80 WIDTH=130>");
    EXPECT_THAT(image->ClientEventAttributes(), ::testing::HasSubstr("hi();"));

    // A destination turns the image input into a link around a plain IMG, which also carries the
    // title that the input form left out.
    image->SetDestination("http://example.org/next");
    // A height of 0 omits the HEIGHT attribute.
    image->SetHeight(0);
    EXPECT_EQ(Html(image),
              "<A HREF=\"http://example.org/next\" " + image->ClientEventAttributes() +
                  "><IMG NAME=Map SRC=\"img/a.gif\" ALT=\"Map of &quot;north&quot; &#91;1]\" WIDTH=130 "
                  "TITLE=\"Click a region\"></A>");

    // Without a destination, the target frame makes the link call the page itself, with a click
    // position of 0,0.
    image->SetDestination("");
    auto* frame = new TVIRN_Frame(module.get());
    frame->SetName("Right");
    image->SetSubmitToFrame(frame);
    image->JS_OnUserMouseOver().SetScript("");
    EXPECT_EQ(Html(image),
              "<A HREF=\"quillet.so?_VIRN_SESSIONID=5:Page&Map.X=0&Map.Y=0\" TARGET=\"Right\" ><IMG "
              "NAME=Map SRC=\"img/a.gif\" ALT=\"Map of &quot;north&quot; &#91;1]\" WIDTH=130 "
              "TITLE=\"Click a region\"></A>");
    // Deleting the frame must clear the image's reference, or the next render would use a dangling
    // pointer.
    delete frame;
    EXPECT_EQ(image->SubmitToFrame(), nullptr);

    // An image that cannot be clicked has no link and no input, just the IMG.
    image->SetClickable(false);
    image->SetStyleClass("pic");
    EXPECT_EQ(Html(image),
              "<IMG NAME=Map SRC=\"img/a.gif\" ALT=\"Map of &quot;north&quot; &#91;1]\" WIDTH=130 "
              "TITLE=\"Click a region\" CLASS=\"pic\">");
}

TEST_F(ImageTest, AddressFollowsTheSetup) {
    TVIRN_Image* image = Image();
    image->SetImageFile("a.gif");
    image->SetClickable(false);
    // A slash is added only where the path lacks one, so "img" and "img/" agree, and an empty path
    // gives "/a.gif".
    for (const auto& [path, src] : std::vector<std::pair<std::string, std::string>>{
             {"img", "img/a.gif"}, {"img/", "img/a.gif"}, {"", "/a.gif"}}) {
        setup->SetImagePath(path);
        EXPECT_EQ(image->ImageURL(), src);
    }
    EXPECT_EQ(image->ImageLocalFile(), folder.Path() + "a.gif");
    // Deleting the setup clears the image's pointer to it, and both addresses shrink to the bare
    // file name.
    delete setup;
    EXPECT_EQ(image->Setup(), nullptr);
    EXPECT_EQ(image->ImageURL(), "a.gif");
    EXPECT_EQ(image->ImageLocalFile(), "a.gif");
    image->SetVertAlign(alvMiddle);
    EXPECT_EQ(Wml(image), "<img src=\"/a.gif\" alt=\"Map\" height=\"80\" width=\"130\" align=\"middle\"/>");
}

TEST_F(ImageTest, AutoSizeMeasuresEachFileKindAndKeepsTheSizeOfAnUnreadableOne) {
    folder.Write("a.gif", Gif(31, 17));
    folder.Write("a.png", Png(400, 300));
    folder.Write("a.jpg", Jpeg(64, 48));
    folder.Write("broken.png", "not a picture");
    TVIRN_Image* image = Image();
    int changes = 0;
    image->SetChangeHook([&](TVIRN_Object*) { ++changes; });
    // The order matters: the last two files cannot be measured, so they must still show the 64 by
    // 48 left by a.jpg.
    for (const auto& [file, width, height] :
         std::vector<std::tuple<std::string, int, int>>{{"a.gif", 31, 17},
                                                        {"a.png", 400, 300},
                                                        {"a.jpg", 64, 48},
                                                        {"broken.png", 64, 48},
                                                        {"none.gif", 64, 48}}) {
        image->SetImageFile(file);
        EXPECT_EQ(image->ImageWidth(), width) << file;
        EXPECT_EQ(image->ImageHeight(), height) << file;
        EXPECT_EQ(image->Width(), width) << file;
        EXPECT_EQ(image->Height(), height) << file;
    }
    // Each of the five assignments reports one change; the new size does not add a second.
    EXPECT_EQ(changes, 5);  // also for the files that could not be read

    // With automatic sizing off, the readable 31 by 17 file no longer replaces the old width.
    image->SetAutoSize(false);
    image->SetImageFile("a.gif");
    EXPECT_EQ(image->ImageWidth(), 64);
}

// The alt text follows a rename while it equals the old name. Once set to something else, it
// stays.
TEST_F(ImageTest, RenamingCarriesAnAltTextThatShowsTheName) {
    TVIRN_Image* image = Image("First");
    EXPECT_EQ(image->AltText(), "First");
    image->SetName("Second");
    EXPECT_EQ(image->AltText(), "Second");
    image->SetAltText("A map");
    image->SetName("Third");
    EXPECT_EQ(image->AltText(), "A map");
}

TEST_F(ImageTest, ClickReachesTheFirstHotSpotThatHoldsThePoint) {
    TVIRN_Image* image = Image();
    Spot(image, "A", 10, 10, 20, 30);
    Spot(image, "Overlap", 15, 0, 40, 40);
    // This spot covers most of the tested points but belongs to another image, so it must not be
    // reached.
    Spot(Image("Other"), "Elsewhere", 0, 0, 100, 100);
    image->OnMouseDown = [&](TObject* sender, int x, int y) {
        log.push_back(static_cast<TComponent*>(sender)->Name() + " down " + std::to_string(x) + "," +
                      std::to_string(y));
    };
    image->OnUserClick = [&](TObject*) { log.push_back("image click"); };

    struct Case {
        int x, y;
        const char* reached;
    };
    // Left and top edges are inside, right and bottom edges outside. A holds x 10 to 19 and y 10
    // to 29, so 19,29 hits it while 20,20 falls to Overlap. At 15,20 both match and the one added
    // first wins.
    for (const Case& c :
         {Case{15, 20, "A"}, Case{10, 10, "A"}, Case{19, 29, "A"}, Case{20, 20, "Overlap"},
          Case{12, 30, "Map down 12,30"}, Case{40, 5, "Map down 40,5"}, Case{-1, -1, "Map down -1,-1"}}) {
        log.clear();
        image->ImageClick(c.x, c.y);
        ASSERT_FALSE(log.empty());
        // A click on the bare image logs two entries, so only the first is compared here.
        EXPECT_EQ(log.front(), c.reached) << c.x << "," << c.y;
    }
    log.clear();
    image->ImageClick(0, 0);
    EXPECT_THAT(log, ElementsAre("Map down 0,0", "image click"));  // mouse-down first
}

TEST_F(ImageTest, PostedCoordinatesReachTheHotSpotOnly) {
    TVIRN_Image* image = Image();
    Spot(image, "A", 10, 10, 20, 30);
    image->OnUserClick = [&](TObject*) { log.push_back("image click"); };
    body->SetHandleRequests(true);
    // The position is posted as lower-case .x and .y fields. 15,20 lies inside A, so the image's
    // own click handler must stay silent.
    request.Fields.SetText("_VIRN_SESSIONID=5:Page\r\nMap.x=15\r\nMap.y=20\r\n_VIRN_EVENTID=2:Map:\r\n");
    body->HandleRequest(&request);
    EXPECT_THAT(log, ElementsAre("A"));
}

TEST_F(ImageTest, ImageWithoutOwnerFailsItsClick) {
    TVIRN_Image loose(nullptr);
    loose.SetName("Loose");
    // Caught by hand so that the message can be checked; ADD_FAILURE covers the case where nothing
    // is thrown.
    try {
        loose.ImageClick(1, 1);
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
        // The match stops before the line number, so it survives edits to the file that raises the
        // assertion.
        EXPECT_THAT(e.Message(), ::testing::StartsWith("Image Loose has no Owner (VIRN_Objects, line "));
    }
}

TEST_F(ImageTest, HotSpotsGoWithTheirImage) {
    TVIRN_Image* image = Image();
    Spot(image, "A", 0, 0, 1, 1);
    Spot(image, "B", 0, 0, 1, 1);
    TVIRN_HotSpot* kept = Spot(Image("Other"), "C", 0, 0, 1, 1);
    const int before = module->ComponentCount();
    delete image;
    // Three components go: the image and its two hot spots. The spot of the other image stays.
    EXPECT_EQ(module->ComponentCount(), before - 3);
    EXPECT_EQ(module->FindComponent("A"), nullptr);
    EXPECT_EQ(module->FindComponent("C"), kept);

    // Starts non-empty to prove that rendering a hot spot replaces the text with nothing rather
    // than leaving it alone.
    std::string out = "x";
    kept->RenderHTML(out);
    EXPECT_EQ(out, "");
    delete module->FindComponent("Other");
    EXPECT_EQ(module->FindComponent("C"), nullptr);
}

TEST_F(ImageTest, StoredImageAndHotSpotsLoadFromADescription) {
    folder.Write("b.png", Png(90, 45));
    TComponent page(nullptr);
    // Setup and ImageParent name other objects in the same description, so loading has to resolve
    // them to the created components.
    ReadComponent(&page,
                  "object P: TComponent\n"
                  "  object Setup: TVIRN_Setup\n"
                  "    LocalImagePath = '" +
                      folder.Path() +
                      "'\n"
                      "  end\n"
                      "  object Pic: TVIRN_Image\n"
                      "    Setup = Setup\n"
                      "    ImageFile = 'b.png'\n"
                      "    AltText = 'Pic'\n"
                      "  end\n"
                      "  object Spot: TVIRN_HotSpot\n"
                      "    X1 = 1\n    Y1 = 2\n    X2 = 3\n    Y2 = 4\n"
                      "    ImageParent = Pic\n"
                      "  end\n"
                      "end\n");
    auto* pic = dynamic_cast<TVIRN_Image*>(page.FindComponent("Pic"));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->ImageWidth(), 90);  // measured once the setup was known
    EXPECT_EQ(pic->Height(), 45);
    auto* spot = dynamic_cast<TVIRN_HotSpot*>(page.FindComponent("Spot"));
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->ImageParent(), pic);
    // The stored corners cover x 1 to 2 and y 2 to 3, so 2,3 is the last point inside and x 3 is
    // already out.
    EXPECT_TRUE(spot->Contains(2, 3));
    EXPECT_FALSE(spot->Contains(3, 3));
}

}  // namespace
