// What generated pages ask of components that other units provide: the page sections a generated
// form lays out in rows, the images a body shows as its background, the frames forms and controls
// submit to, and the site setup that gives script components their image path.
//
// A generated form knows these components only through the interfaces below, so a section, image
// or setup class plugs into generated pages by implementing the one that fits it:
//
//   class TVIRN_FormSection_Base : public TVIRN_Parent, public IVIRN_FormSection { ... };
//   form->SetBgrdImage(image);   // any page component; used when it is an IVIRN_ImageFile
//
// A referenced component that implements none of them renders nothing where it is used.
#pragma once

#include <string>

#include "framework/core/VIRN_Objects.h"

// Alignments of a section, and of its row in a generated form.
enum TVIRN_HorzAlignment { alhNone, alhLeft, alhCenter, alhRight };
enum TVIRN_VertAlignment { alvNone, alvTop, alvMiddle, alvBottom, alvBaseline };

// A page section: a generated form puts it in a row of its layout table, sized and aligned by it.
// The names say "row" because a section may have a size of its own besides its row's (a string
// table's Width is the TABLE's, its row has none).
class IVIRN_FormSection {
  public:
    virtual ~IVIRN_FormSection() = default;
    // Row sizes: positive is percent, negative is pixels, 0 is not written.
    virtual int RowWidth() const = 0;
    virtual int RowHeight() const = 0;
    virtual TVIRN_HorzAlignment RowHorzAlign() const = 0;
    virtual TVIRN_VertAlignment RowVertAlign() const = 0;
};

// An image file the web site serves: its web address, and its file on the server for pages viewed
// under the local debugging host.
class IVIRN_ImageFile {
  public:
    virtual ~IVIRN_ImageFile() = default;
    virtual std::string ImageURL() const = 0;
    virtual std::string ImageLocalFile() const = 0;
};

// A frame of a frameset, as far as a generated form or a control that submits to it needs it: the
// target name it writes as TARGET.
class TVIRN_Base_Frame : public TVIRN_Object {
  public:
    explicit TVIRN_Base_Frame(TComponent* AOwner) : TVIRN_Object(AOwner) {}
    // The name of the browser frame; the component's name.
    virtual std::string TargetName() const { return Name(); }
    // A frame has no HTML of its own: its frameset writes it.
    void RenderHTML(std::string& out) override { out.clear(); }
    // A frame takes no posted value.
    void SetPostedValue(const std::string&) override {}
};

// The site setup: the web path of the site's images, as script components write it.
class IVIRN_ImagePath {
  public:
    virtual ~IVIRN_ImagePath() = default;
    virtual std::string ImagePath() const = 0;
};
