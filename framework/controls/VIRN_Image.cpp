#include "framework/controls/VIRN_Image.h"

#include <vector>

#include "framework/core/VIRN_Assert.h"
#include "framework/core/VIRN_Setup.h"
#include "framework/request/VIRN_Utils.h"
#include "platform/rtl/ImageSize.h"
#include "platform/rtl/SysUtils.h"

namespace {

using TImage = TVIRN_Base_Image;

[[maybe_unused]] const auto kImageRegistration = virn_controls::PublishCommon(
    TClassRegistrar<TVIRN_Image, TVIRN_BaseEventSectionObject>("TVIRN_Image")
        .Boolean("AutoSize", &TImage::AutoSize, &TImage::SetAutoSize, true)
        .Boolean("Clickable", &TImage::Clickable, &TImage::SetClickable, true)
        .String("AltText", &TImage::AltText, &TImage::SetAltText, "")
        .Event("OnMouseDown", [](TVIRN_Image& c) -> TVIRN_MouseDown& { return c.OnMouseDown; })
        .Integer("ImageWidth", &TImage::ImageWidth, &TImage::SetImageWidth, 130)
        .Integer("ImageHeight", &TImage::ImageHeight, &TImage::SetImageHeight, 80)
        .Reference("SubmitToFrame", &TImage::SubmitToFrame, &TImage::SetSubmitToFrame)
        .Reference("Setup", &TImage::Setup, &TImage::SetSetup)
        .String("Destination", &TImage::Destination, &TImage::SetDestination, "")
        .String("ImageFile", &TVIRN_Image::ImageFile, &TVIRN_Image::SetImageFile, "")
        .String("Style", &TImage::Style, &TImage::SetStyle, "")
        .String("StyleID", &TImage::StyleID, &TImage::SetStyleID, "")
        .String("StyleClass", &TImage::StyleClass, &TImage::SetStyleClass, ""));

using TSpot = TVIRN_HotSpot;

[[maybe_unused]] const auto kHotSpotRegistration =
    TClassRegistrar<TSpot, TVIRN_Object>("TVIRN_HotSpot")
        .Integer("X1", &TSpot::X1, &TSpot::SetX1, 0)
        .Integer("Y1", &TSpot::Y1, &TSpot::SetY1, 0)
        .Integer("X2", &TSpot::X2, &TSpot::SetX2, 0)
        .Integer("Y2", &TSpot::Y2, &TSpot::SetY2, 0)
        .Reference("ImageParent", &TSpot::ImageParent, &TSpot::SetImageParent)
        .Event("OnUserClick", &TSpot::OnUserClick);

// Keeps a watched reference: stops watching the old component and watches the new one.
template <class C>
void Watch(TComponent* self, C*& member, C* value) {
    // The old component is released before the new one is watched, so assigning the same component
    // again still leaves it watched. Either side may be null.
    if (member) member->RemoveFreeNotification(self);
    member = value;
    if (member) member->FreeNotification(self);
}

}  // namespace

// --- Image -----------------------------------------------------------------------------------------

TVIRN_Base_Image::TVIRN_Base_Image(TComponent* AOwner) : TVIRN_BaseEventSectionObject(AOwner) {
    SetSizeDirect(130, 80);
}

TVIRN_Base_Image::~TVIRN_Base_Image() {
    TComponent* owner = Owner();
    if (!owner) return;
    // The spots are collected first and deleted afterwards, because deleting a component takes it
    // out of the owner's list and would shift the indexes of the loop. Each spot's destructor
    // calls back to this image to end its watch, so this must happen while the image is still
    // alive.
    std::vector<TVIRN_HotSpot*> spots;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        auto* spot = dynamic_cast<TVIRN_HotSpot*>(owner->Components(i));
        if (spot && spot->ImageParent() == this) spots.push_back(spot);
    }
    for (TVIRN_HotSpot* spot : spots) delete spot;
}

void TVIRN_Base_Image::SetImageWidth(int width) {
    // Changes only the stored natural size; the tags are written from Width and Height, which stay
    // as they are.
    imageWidth_ = width;
    Changed();
}

void TVIRN_Base_Image::SetImageHeight(int height) {
    imageHeight_ = height;
    Changed();
}

void TVIRN_Base_Image::SetSubmitToFrame(TVIRN_Base_Frame* frame) {
    Watch(this, submitToFrame_, frame);
}

void TVIRN_Base_Image::SetSetup(TVIRN_Setup* setup) {
    Watch(this, setup_, setup);
}

void TVIRN_Base_Image::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_BaseEventSectionObject::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    // Without this the pointer would outlive its component and the next rendering would read freed
    // memory.
    if (AComponent == submitToFrame_) submitToFrame_ = nullptr;
    if (AComponent == setup_) setup_ = nullptr;
}

void TVIRN_Base_Image::SetImageFileName(const std::string& path) {
    // Both separators count: "C:\pics\map.png" and "/img/map.png" both give "map.png", and a name
    // without a separator is kept whole. A path that ends in a separator gives an empty name.
    const std::size_t slash = path.find_last_of("/\\");
    imageFile_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (autoSize_) MeasureImage();
}

std::string TVIRN_Base_Image::ImageURL() const {
    return setup_ ? setup_->ImageURLBase() + imageFile_ : imageFile_;
}

std::string TVIRN_Base_Image::ImageLocalFile() const {
    // Directory and name are joined with nothing between them, so the directory must bring its own
    // final separator.
    return setup_ ? setup_->LocalImageDirectory() + imageFile_ : imageFile_;
}

void TVIRN_Base_Image::MeasureImage() {
    const std::string file = ImageLocalFile();
    int width = 0, height = 0;
    // The tests run from left to right, so an empty name never leads to a file access. If one of
    // them fails, the previous sizes stay.
    if (!imageFile_.empty() && FileExists(file) && ReadImageSize(file, width, height)) {
        imageWidth_ = width;
        imageHeight_ = height;
        // The control takes the natural size too, which replaces any Width and Height set before.
        SetSizeDirect(width, height);
    }
    Changed();
}

void TVIRN_Base_Image::Loaded() {
    TVIRN_BaseEventSectionObject::Loaded();
    // The setup is known only now; the file set while loading was measured without it.
    if (autoSize_ && !imageFile_.empty()) MeasureImage();
}

void TVIRN_Base_Image::SetName(const std::string& name) {
    if (FollowsName(altText_)) altText_ = name;
    TVIRN_BaseEventSectionObject::SetName(name);
}

std::string TVIRN_Base_Image::Source(bool withTagRule) const {
    if (withTagRule && Tag() == WebAddressTag) return ImageURL();
    return UnderLocalDebugHost() ? "file://" + ImageLocalFile() : ImageURL();
}

void TVIRN_Base_Image::WriteSizeStyle(THtmlWriter& w, bool withTitle) {
    if (Height() > 0) w.IntAttr("HEIGHT", Height());
    if (Width() > 0) w.IntAttr("WIDTH", Width());
    WriteAttributes(w, withTitle ? std::initializer_list<TAttributeGroup>{agTitle, agStyle}
                                 : std::initializer_list<TAttributeGroup>{agStyle});
}

void TVIRN_Base_Image::WriteElement(THtmlWriter& w) {
    const std::string src = Source(true);
    if (clickable_ && !submitToFrame_ && destination_.empty()) {
        // The click reaches the server as the image input's name.x and name.y.
        w.Raw("<INPUT TYPE=\"IMAGE\"")
            .IdentAttr("ID", Name())
            .IdentAttr("NAME", Name())
            .UrlAttr("SRC", src)
            .Attr("ALT", altText_);
        w.Raw(' ');
        WriteAttributes(w, {agEvents});
        WriteSizeStyle(w, false);
        w.Raw('>');
        return;
    }
    if (clickable_) {
        // A link whose address carries name.X and name.Y.
        std::string href = destination_;
        if (href.empty()) {
            const TVIRN_Parent* body = HandledBody();
            href = Format("%s?%s=%d:%s&%s.X=0&%s.Y=0",
                          {ModuleName(), IVIRN_SiteContext::SessionIDName, SessionID(),
                           body ? body->Name() : std::string(), Name(), Name()});
        }
        w.Raw("<A").UrlAttr("HREF", href);
        if (submitToFrame_) w.IdentAttr("TARGET", submitToFrame_->Name());
        w.Raw(' ');
        WriteAttributes(w, {agEvents});
        w.Raw('>');
    }
    w.Raw("<IMG").UnquotedIdentAttr("NAME", Name()).UrlAttr("SRC", src).Attr("ALT", altText_);
    WriteSizeStyle(w, true);
    w.Raw('>');
    if (clickable_) w.Raw("</A>");
}

void TVIRN_Base_Image::RenderWML(std::string& out) {
    static const char* const aligns[] = {"", " align=\"top\"", " align=\"middle\"", " align=\"bottom\"", ""};
    out.clear();
    THtmlWriter w(out);
    w.Raw("<img src=\"/").Url(Source(false)).Raw('"').Attr("alt", altText_);
    if (Height() > 0) w.Raw(" height=\"").Int(Height()).Raw('"');
    if (Width() > 0) w.Raw(" width=\"").Int(Width()).Raw('"');
    w.Raw(aligns[VertAlign()]).Raw("/>");
}

void TVIRN_Base_Image::SetPostedValue(const std::string&) {}

void TVIRN_Base_Image::ImageClick(int x, int y) {
    TComponent* owner = Owner();
    VIRN_Assert(owner != nullptr, Format("Image %s has no Owner", {Name()}));
    // The first matching spot in the owner's component order wins, so where spots overlap the
    // earlier component gets the click. With bounds 0, 0, 200, 50 the point 199, 49 hits and 200,
    // 49 does not.
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        auto* spot = dynamic_cast<TVIRN_HotSpot*>(owner->Components(i));
        if (!spot || spot->ImageParent() != this || !spot->Contains(x, y)) continue;
        // A spot without a handler still uses up the click, and the image's own events are not
        // called. The loop is not resumed after the handler, which may have changed the component
        // list.
        if (spot->OnUserClick) spot->OnUserClick(spot);
        return;
    }
    if (OnMouseDown) OnMouseDown(this, x, y);
    if (OnUserClick) OnUserClick(this);
}

// --- Hot spot --------------------------------------------------------------------------------------

TVIRN_HotSpot::~TVIRN_HotSpot() {
    // Ends the watch on the parent image, so the image is not left with a reference to a freed
    // spot.
    SetImageParent(nullptr);
}

void TVIRN_HotSpot::SetCoordinate(int& coordinate, int value) {
    coordinate = value;
    Changed();
}

void TVIRN_HotSpot::SetX1(int x) {
    SetCoordinate(x1_, x);
}
void TVIRN_HotSpot::SetY1(int y) {
    SetCoordinate(y1_, y);
}
void TVIRN_HotSpot::SetX2(int x) {
    SetCoordinate(x2_, x);
}
void TVIRN_HotSpot::SetY2(int y) {
    SetCoordinate(y2_, y);
}

void TVIRN_HotSpot::SetBounds(int x1, int y1, int x2, int y2) {
    // The first three edges are stored directly and the last through SetCoordinate, so there is
    // one change notification, raised when the whole rectangle is in place. Edges are not sorted:
    // with x2 not above x1, or y2 not above y1, the area holds no point.
    x1_ = x1;
    y1_ = y1;
    x2_ = x2;
    SetCoordinate(y2_, y2);
}

void TVIRN_HotSpot::SetImageParent(TVIRN_Base_Image* image) {
    Watch(this, imageParent_, image);
}

void TVIRN_HotSpot::Notification(TComponent* AComponent, TOperation Operation) {
    TVIRN_Object::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == imageParent_) imageParent_ = nullptr;
}

void TVIRN_HotSpot::RenderHTML(std::string& out) {
    // Empties out, so text left from an earlier component is not written again for the spot.
    out.clear();
}

void TVIRN_HotSpot::SetPostedValue(const std::string&) {}
