// Generated forms: bodies that lay their page out themselves, without a template.
//
// A generated form writes the whole document: the head with its scripts, style and links, a BODY
// tag from its colours, margins and background, one HTML form carrying the framework's hidden
// fields, and a one-column layout table with one row per page section. Other children (buttons,
// edit boxes, labels) are written between the rows in child order:
//
//   object MainForm: TVIRN_Form
//     FormTitle = 'Orders'
//     CheckOutOfOrder = True
//     MarginTop = 10
//     Width = -640            // pixels; 100 (percent) by default, 0 leaves it out
//     Javascripts = ('Script1')
//     StyleDefinition = Styles
//   end
//
// The form handles posts like every handled body, counts its renderings (SubmitCount) for the
// out-of-order check, writes the network timing fields when the manager records network
// statistics, and opens the windows of the visible autoloads among its children.
#pragma once

#include <string>

#include "framework/pages/VIRN_HandledBody.h"
#include "platform/vcl/Collection.h"
#include "platform/vcl/Graphics.h"

class TVIRN_Base_Frame;

// How a generated form lays out its children: layoutAuto becomes layoutTABLE at the first
// rendering.
enum TVIRN_BodyLayout { layoutAuto, layoutTABLE };
// Stored only.
enum THtml_Buffer_Type { hbf_Small, hbf_Normal, hbf_Data, hbf_Huge };

// A file a generated form announces to the browser.
class TAdditionalFileItem : public TCollectionItem {
  public:
    explicit TAdditionalFileItem(TCollection* collection) : TCollectionItem(collection) {}
    // Assigning an empty text stores "Empty".
    const std::string& Descrip() const { return descrip_; }
    void SetDescrip(const std::string& text);
    // The file on the server.
    const std::string& SrcFile() const { return srcFile_; }
    void SetSrcFile(const std::string& path);
    // "AutoDownToClientFile : " + Descrip.
    std::string DisplayName() const override;
    // Copies Descrip and SrcFile.
    void Assign(const TPersistent& source) override;

  private:
    std::string descrip_;
    std::string srcFile_;
};

// The files of a generated form (ClientAPIFiles), owned by the form.
class TServerToClientFiles : public TOwnedCollection {
  public:
    explicit TServerToClientFiles(TPersistent* owner)
        : TOwnedCollection(owner, TCollection::ItemClass<TAdditionalFileItem>()) {}
    TAdditionalFileItem* Item(int index) const { return ItemsAs<TAdditionalFileItem>(index); }
};

// The generated form placed on page modules (see the file comment).
class TVIRN_Form : public TVIRN_Handled_Body {
  public:
    explicit TVIRN_Form(TComponent* AOwner);
    ~TVIRN_Form() override;

    TServerToClientFiles& ClientAPIFiles() { return clientAPIFiles_; }
    // A sound file on the server, played in the background when it exists.
    const std::string& BgSoundFile() const { return bgSoundFile_; }
    void SetBgSoundFile(const std::string& path) { bgSoundFile_ = path; }
    bool BgSoundLoop() const { return bgSoundLoop_; }
    void SetBgSoundLoop(bool on) { bgSoundLoop_ = on; }
    THtml_Buffer_Type HTML_Buf_Type() const { return bufType_; }
    void SetHTML_Buf_Type(THtml_Buffer_Type type) { bufType_ = type; }
    // BODY colours; clNone leaves an attribute out.
    TColor TextColor() const { return textColor_; }
    void SetTextColor(TColor color) { textColor_ = color; }
    TColor LinkColor() const { return linkColor_; }
    void SetLinkColor(TColor color) { linkColor_ = color; }
    TColor VLinkColor() const { return vLinkColor_; }
    void SetVLinkColor(TColor color) { vLinkColor_ = color; }
    TColor ALinkColor() const { return aLinkColor_; }
    void SetALinkColor(TColor color) { aLinkColor_ = color; }
    TColor BgndColor() const { return bgndColor_; }
    void SetBgndColor(TColor color) { bgndColor_ = color; }
    // The background image of the BODY: a page component that implements IVIRN_ImageFile (others
    // write no background). Cleared when it is freed.
    TVIRN_Object* BgrdImage() const { return bgrdImage_; }
    void SetBgrdImage(TVIRN_Object* image);
    TVIRN_BodyLayout Layout() const { return layout_; }
    void SetLayout(TVIRN_BodyLayout layout) { layout_ = layout; }
    // The TARGET frame of the form; cleared when the frame is freed.
    TVIRN_Base_Frame* SubmitToFrame() const { return submitToFrame_; }
    void SetSubmitToFrame(TVIRN_Base_Frame* frame);
    // BODY margins; negative values are not written.
    int MarginTop() const { return marginTop_; }
    void SetMarginTop(int pixels) { marginTop_ = pixels; }
    int MarginBottom() const { return marginBottom_; }
    void SetMarginBottom(int pixels) { marginBottom_ = pixels; }
    int MarginLeft() const { return marginLeft_; }
    void SetMarginLeft(int pixels) { marginLeft_ = pixels; }
    int MarginRight() const { return marginRight_; }
    void SetMarginRight(int pixels) { marginRight_ = pixels; }
    // Size of the layout table: positive is percent, negative pixels, 0 not written.
    int Width() const { return width_; }
    void SetWidth(int size) { width_ = size; }
    int Height() const { return height_; }
    void SetHeight(int size) { height_ = size; }
    // Stored only (assigning copies).
    TFont& Ctrl_Font() { return ctrlFont_; }
    void SetCtrl_Font(const TFont& font) { ctrlFont_.Assign(font); }

    // Renaming outside loading renames FormTitle too when it is empty or the old name.
    void SetName(const std::string& name) override;
    // The error without a session names TVIRN_Form, for a derived form too.
    void Show() override { ShowAs("TVIRN_Form"); }

    // The page (see the class comment); the session's variables are substituted later.
    void RenderHTML(std::string& out) override;
    // A WML card named after the form holding the WML of its visible children.
    void RenderWML(std::string& out) override;
    // Sets "TEMPLATE VIRNFORMADM" and the session's template variables as a template body does,
    // for applications that render template text of their own; the form's rendering does not call
    // it.
    void PrepareTemplates(int mode) override;

    // The layout table with the sections in rows and the other visible children between them.
    virtual void LayoutBody(std::string& out);
    // The WML of the visible children, in child order.
    virtual void WMLBody(std::string& out);
    // The WML postfields of the visible children, in child order.
    virtual void WMLPostFields(std::string& out);

    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    // The BODY tag with margins, colours, background and load hooks.
    std::string BodyTag();
    // The autoload statements, the jsLast scripts and the closing of the opener, after the form.
    std::string FormTail();
    // The BGSOUND tags of the announced files and of the background sound.
    std::string SoundTags() const;
    // Whether a visible child of the page posts server events (which need HandleEvent).
    bool ChildrenUseEvents() const;
    // The concatenated output of render (RenderWML or RenderWMLPostFields) of the visible children.
    std::string VisibleChildrenWML(void (TVIRN_Object::*render)(std::string&)) const;

    TServerToClientFiles clientAPIFiles_{this};
    std::string bgSoundFile_;
    bool bgSoundLoop_ = false;
    THtml_Buffer_Type bufType_ = hbf_Small;
    TColor textColor_ = clNone, linkColor_ = clNone, vLinkColor_ = clNone, aLinkColor_ = clNone,
           bgndColor_ = clNone;
    TVIRN_Object* bgrdImage_ = nullptr;
    TVIRN_BodyLayout layout_ = layoutTABLE;
    TVIRN_Base_Frame* submitToFrame_ = nullptr;
    int marginTop_ = -1, marginBottom_ = -1, marginLeft_ = -1, marginRight_ = -1;
    int width_ = 100, height_ = 100;
    TFont ctrlFont_;
};
