// Hints: a small box of text that follows the pointer over a control, shown by the control's
// mouse-over script and hidden by its mouse-out script.
//
//   var HINTS_ITEMS = { "Edit1": wrap("A date", true), "Button1": wrap("Careful") };
//   var myHint = new THints(HINTS_CFG, HINTS_ITEMS);
//   <input id="Edit1" onmouseover="myHint.show('Edit1')" onmouseout="myHint.hide()">
//
// wrap(text, true) marks a question hint ("?"), wrap(text) a warning ("!"); the text is shown as
// text, never read as markup. The box is placed below the pointer but never over the control it
// explains: below the control's lower edge, or above its upper edge when the window has no room
// below. It never takes the pointer's events, so it cannot flicker the control's hover.
// The file is plain ASCII, so it reads the same whatever code page the page declares.
"use strict";

// Settings every hint table shares; a page may change them before it makes its THints.
var HINTS_CFG = {
  showDelay: 200, // ms from mouse-over to the box
  offsetX: 12, // px right of the pointer
  offsetY: 18, // px below the pointer
  gap: 4, // px kept clear around the control and the window's edges
  maxWidth: 320, // px
  zIndex: 1100,
};

// One hint's content: its text and whether it is a question ("?") or a warning ("!").
function wrap(text, question) {
  return { text: String(text), question: question === true };
}

class THints {
  constructor(config, items) {
    this.config = { ...HINTS_CFG, ...config };
    this.items = items || {};
    this.box = null; // made on first show
    this.name = ""; // the control whose hint is up or waiting
    this.control = null; // that control's element
    this.timer = 0;
    this.pointer = { x: 0, y: 0 };
    this.target = null; // the element last under the pointer
    // Capture listeners run before the control's own mouse-over script, so show() knows where
    // the pointer is.
    const track = (event) => {
      this.pointer = { x: event.clientX, y: event.clientY };
      this.target = event.target;
      if (this.box && !this.box.hidden) this.place();
    };
    document.addEventListener("mouseover", track, true);
    document.addEventListener("mousemove", track, { capture: true, passive: true });
    document.addEventListener("mousedown", () => this.hide(), true);
    document.addEventListener("keydown", () => this.hide(), true);
  }

  show(name) {
    this.hide();
    const item = Object.prototype.hasOwnProperty.call(this.items, name) ? this.items[name] : null;
    if (!item) return;
    this.name = name;
    this.control = document.getElementById(name) || document.getElementsByName(name)[0] || this.target;
    this.timer = setTimeout(() => this.open(item), this.config.showDelay);
  }

  hide() {
    clearTimeout(this.timer);
    this.timer = 0;
    this.name = "";
    if (this.box) this.box.hidden = true;
  }

  open(item) {
    this.timer = 0;
    const box = this.makeBox();
    box.className = `virn-hint ${item.question ? "virn-hint-question" : "virn-hint-warning"}`;
    box.querySelector(".virn-hint-mark").textContent = item.question ? "?" : "!";
    box.querySelector(".virn-hint-text").textContent = item.text;
    box.hidden = false;
    this.place();
  }

  makeBox() {
    if (this.box) return this.box;
    if (!document.getElementById("virn-hint-style")) {
      const style = document.createElement("style");
      style.id = "virn-hint-style";
      style.textContent = THints.style(this.config);
      document.head.appendChild(style);
    }
    const box = document.createElement("div");
    box.setAttribute("role", "tooltip");
    box.hidden = true;
    box.append(document.createElement("span"), document.createElement("span"));
    box.firstChild.className = "virn-hint-mark";
    box.lastChild.className = "virn-hint-text";
    document.body.appendChild(box);
    this.box = box;
    return box;
  }

  // Puts the box beside the pointer, clear of the control and inside the window.
  place() {
    const { offsetX, offsetY, gap } = this.config;
    const box = this.box;
    const w = box.offsetWidth;
    const h = box.offsetHeight;
    const vw = document.documentElement.clientWidth;
    const vh = document.documentElement.clientHeight;
    const clamp = (value, low, high) => Math.max(low, Math.min(value, high));
    const c = this.control && this.control.isConnected ? this.control.getBoundingClientRect() : null;
    let left = clamp(this.pointer.x + offsetX, gap, vw - w - gap);
    let top = this.pointer.y + offsetY;
    if (c) top = Math.max(top, c.bottom + gap);
    if (top + h > vh - gap) {
      top = (c ? c.top : this.pointer.y) - gap - h;
      if (top < gap && c) {
        // Neither above nor below: beside the control, on the side with more room.
        top = clamp(this.pointer.y + offsetY, gap, vh - h - gap);
        left = vw - c.right > c.left ? c.right + gap : c.left - gap - w;
      }
    }
    box.style.left = `${left}px`;
    box.style.top = `${Math.max(top, gap)}px`;
  }

  static style(config) {
    return `.virn-hint{position:fixed;z-index:${config.zIndex};max-width:${config.maxWidth}px;` +
      "display:flex;gap:6px;align-items:flex-start;padding:4px 8px;border:1px solid #8a7a3a;" +
      "border-radius:4px;background:#fffbe0;color:#222;font:13px/1.35 sans-serif;" +
      "box-shadow:0 2px 6px rgba(0,0,0,.25);pointer-events:none;white-space:pre-line}" +
      ".virn-hint[hidden]{display:none}" +
      ".virn-hint-mark{flex:none;width:1.3em;height:1.3em;border-radius:50%;color:#fff;" +
      "font-weight:bold;text-align:center;line-height:1.3em}" +
      ".virn-hint-question .virn-hint-mark{background:#2f6fb7}" +
      ".virn-hint-warning .virn-hint-mark{background:#c0392b}";
  }
}
