// Images and hot spots.
//
// TVIRN_Image shows a picture file that the web site serves. It can be clickable: as an image input
// that submits the page with the click position, as a link to a fixed Destination, or as a link
// that reports the click (at 0, 0) into a frame. Rectangular hot spots, components of their own
// owned by the page module, divide the picture into areas; the server finds the area from the
// posted position and calls that area's OnUserClick, so no client-side image map is written:
//
//   auto* map = new TVIRN_Image(module);
//   map->SetName("Map");
//   map->SetSetup(setup);                  // the web path and the disk directory of the pictures
//   map->SetImageFile("map.png");          // measured from the file (AutoSize)
//   auto* north = new TVIRN_HotSpot(module);
//   north->SetImageParent(map);
//   north->SetBounds(0, 0, 200, 50);       // left and top inside, right and bottom outside
//   north->OnUserClick = [](TObject*) { ... };
//   map->OnMouseDown = [](TObject*, int x, int y) { ... };   // a click outside every spot
//
// The address is the setup's web image path and the file name; while the module runs under the
// local debugging host it is "file://" and the picture's file on disk (unless Tag is 777).
#pragma once

#include <string>

#include "framework/controls/VIRN_SectionObject.h"
#include "framework/core/VIRN_PageParts.h"

class TVIRN_Base_Image;
class TVIRN_Setup;

// A click on an image outside every hot spot, at X, Y from the image's top left corner.
using TVIRN_MouseDown = TEventHandler<void(TObject* Sender, int X, int Y)>;

// The designer's way to an image's hot spots; it holds nothing but its image.
class TVIRN_HotSpots : public TPersistent {
  public:
    explicit TVIRN_HotSpots(TVIRN_Base_Image* image) : image_(image) {}
    TVIRN_Base_Image* Image() const { return image_; }

  private:
    TVIRN_Base_Image* image_;  // the image that owns the holder
};

class TVIRN_Base_Image : public TVIRN_BaseEventSectionObject,
                         public IVIRN_ImageControl,
                         public IVIRN_ImageFile {
  public:
    // The value of Tag that keeps the web address also under the local debugging host.
    static constexpr int WebAddressTag = 777;

    explicit TVIRN_Base_Image(TComponent* AOwner);
    // Frees the hot spots of its owner that belong to it.
    ~TVIRN_Base_Image() override;

    // Measure the picture whenever its file is set (on by default).
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on) { autoSize_ = on; }
    // Render as an image input or a link (on by default); off: the IMG element alone.
    bool Clickable() const { return clickable_; }
    void SetClickable(bool on) { clickable_ = on; }
    // The ALT text, escaped when written; follows the name while it equals the name.
    const std::string& AltText() const { return altText_; }
    void SetAltText(const std::string& text) { altText_ = text; }
    // The picture's natural size (130 x 80 until measured); the setters raise the change
    // notification.
    int ImageWidth() const { return imageWidth_; }
    virtual void SetImageWidth(int width);
    int ImageHeight() const { return imageHeight_; }
    virtual void SetImageHeight(int height);
    TVIRN_HotSpots& HotSpots() { return hotSpots_; }
    // The frame the click link targets; only its name is used. Cleared when it is freed.
    TVIRN_Base_Frame* SubmitToFrame() const { return submitToFrame_; }
    void SetSubmitToFrame(TVIRN_Base_Frame* frame);
    // The site setup with the picture paths; cleared when it is freed.
    TVIRN_Setup* Setup() const { return setup_; }
    void SetSetup(TVIRN_Setup* setup);
    // A fixed link address.
    const std::string& Destination() const { return destination_; }
    void SetDestination(const std::string& url) { destination_ = url; }
    // The picture's file name, without directories.
    const std::string& ImageFile() const { return imageFile_; }

    // A click outside every hot spot, before OnUserClick.
    TVIRN_MouseDown OnMouseDown;

    // The setup's web image path (with a final "/") and the file name; the file name alone
    // without a setup.
    std::string ImageURL() const override;
    // The setup's image directory on disk and the file name; the file name alone without a setup.
    std::string ImageLocalFile() const override;
    // Takes the picture's size from ImageLocalFile when it can be read; raises the change
    // notification in every case, and never raises an error.
    void MeasureImage();

    // The hot spot of the owner that holds X, Y gets OnUserClick; without one, OnMouseDown and then
    // the image's own OnUserClick. An image without owner is an assertion failure.
    void ImageClick(int x, int y) override;

    // An alternative text that still shows the old name follows the new one.
    void SetName(const std::string& name) override;
    void RenderWML(std::string& out) override;
    // The click comes as the coordinates the body hands to ImageClick; there is no value to take.
    void SetPostedValue(const std::string& value) override;
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

  protected:
    void WriteElement(THtmlWriter& w) override;
    bool TakesPrefix() const override { return false; }
    // The click reaches the server as coordinates, so the hooks carry the author's scripts but no
    // second post.
    void WriteEvents(THtmlWriter& w) override { w.Raw(ClientEventAttributes()); }
    // Stores the file-name part of the path (after the last "/" or "\") and measures it with AutoSize.
    void SetImageFileName(const std::string& path);

  private:
    // HEIGHT and WIDTH when above 0, then the title (withTitle) and the style attributes.
    void WriteSizeStyle(THtmlWriter& w, bool withTitle);
    // The SRC address: the web address, or the file on disk under the local debugging host.
    std::string Source(bool withTagRule) const;

    bool autoSize_ = true;
    bool clickable_ = true;
    std::string altText_;
    int imageWidth_ = 130;
    int imageHeight_ = 80;
    TVIRN_HotSpots hotSpots_{this};
    TVIRN_Base_Frame* submitToFrame_ = nullptr;
    TVIRN_Setup* setup_ = nullptr;
    std::string destination_;
    std::string imageFile_;
};

// The image of a named picture file.
class TVIRN_Image : public TVIRN_Base_Image {
  public:
    explicit TVIRN_Image(TComponent* AOwner) : TVIRN_Base_Image(AOwner) {}
    void SetImageFile(const std::string& path) { SetImageFileName(path); }
};

// A rectangle of an image that has a click event of its own. Never rendered and never posted: the
// image finds it among its owner's components.
class TVIRN_HotSpot : public TVIRN_Object {
  public:
    explicit TVIRN_HotSpot(TComponent* AOwner) : TVIRN_Object(AOwner) {}
    ~TVIRN_HotSpot() override;

    // Left and top edge (inside the area), right and bottom edge (outside); each setter raises the
    // change notification.
    int X1() const { return x1_; }
    void SetX1(int x);
    int Y1() const { return y1_; }
    void SetY1(int y);
    int X2() const { return x2_; }
    void SetX2(int x);
    int Y2() const { return y2_; }
    void SetY2(int y);
    void SetBounds(int x1, int y1, int x2, int y2);
    // Whether the point lies in the area: X1 <= x < X2 and Y1 <= y < Y2.
    bool Contains(int x, int y) const { return x1_ <= x && x < x2_ && y1_ <= y && y < y2_; }
    // The image the spot belongs to; cleared when it is freed.
    TVIRN_Base_Image* ImageParent() const { return imageParent_; }
    void SetImageParent(TVIRN_Base_Image* image);

    // A click inside the area, with the hot spot as Sender.
    TNotifyEvent OnUserClick;

    void RenderHTML(std::string& out) override;
    void SetPostedValue(const std::string& value) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    void SetCoordinate(int& coordinate, int value);

    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    TVIRN_Base_Image* imageParent_ = nullptr;
};
