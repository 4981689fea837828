// What generated pages ask of components that other units provide: the page sections a generated
// form lays out in rows, the images a body shows as its background, and the site setup that gives
// script components their image path.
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

#include "framework/controls/VIRN_SectionObject.h"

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

// The site setup: the web path of the site's images, as script components write it.
class IVIRN_ImagePath {
public:
    virtual ~IVIRN_ImagePath() = default;
    virtual std::string ImagePath() const = 0;
};
