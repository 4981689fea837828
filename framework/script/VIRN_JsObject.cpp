#include "framework/script/VIRN_JsObject.h"

#include "framework/controls/VIRN_SectionObject.h"
#include "platform/vcl/Properties.h"

namespace {

// Style before Font, so that a description's font lines recompute a stored Style.
[[maybe_unused]] const auto kRegistration =
    TClassRegistrar<TVIRN_JsObject, TVIRN_Object>("TVIRN_JsObject")
        .String("Style", &TVIRN_JsObject::Style, &TVIRN_JsObject::SetStyle, "")
        .Object("Font", [](TVIRN_JsObject& c) -> TFont& { return c.Font(); });

}  // namespace

TVIRN_JsObject::TVIRN_JsObject(TComponent* AOwner) : TVIRN_Object(AOwner) {
    // A change made to the font in place counts as assigning it.
    font_.SetOwner<[](TVIRN_JsObject& self) {
        if (!self.assigning_) self.SetFont(self.font_);
    }>(this);
}

TVIRN_JsObject::~TVIRN_JsObject() = default;

void TVIRN_JsObject::SetFont(const TFont& font) {
    if (&font != &font_) {
        assigning_ = true;
        font_.Assign(font);
        assigning_ = false;
    }
    FontToStyle(*this);
}
