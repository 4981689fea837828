// Menu item icons: the image an item carries (its <img>) gets the class dm-icon, which
// skin-modern.css draws 16 x 16 beside the caption, and an icon that cannot be loaded is hidden
// rather than shown as a broken image. Loaded after hmenu.js, whose DynarchMenu.setup runs these hooks on every item.
// The file is plain ASCII, so it reads the same whatever code page the page declares.
"use strict";

if (typeof DynarchMenu !== "undefined") {
  DynarchMenu.itemHooks.push((item) => {
    for (const img of item.querySelectorAll("img")) {
      img.classList.add("dm-icon");
      if (!img.hasAttribute("alt")) img.alt = ""; // the caption beside it says what the item is
      const hideBroken = () => {
        img.hidden = true;
      };
      if (img.complete && img.naturalWidth === 0 && img.getAttribute("src")) hideBroken();
      else img.addEventListener("error", hideBroken, { once: true });
    }
  });
}
