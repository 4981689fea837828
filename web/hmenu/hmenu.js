// DynarchMenu: turns a nested list into a drop-down menu bar.
//
//   <ul id="Menu1">
//     <li>File <ul><li><a href="javascript:save()">Save</a></li></ul></li>
//   </ul>
//   _dynarch_menu_url = "hmenu/";   // where this file and skin-modern.css live
//   DynarchMenu.setup("Menu1");
//
// The top list becomes the bar; each nested list the sub-menu of the item it sits in. A pointer
// over an item opens its sub-menu, a click outside the menu closes every sub-menu. The bar is one
// stop of the Tab key; in it Left / Right move between the items, Down, Enter or Space open the
// sub-menu; in a sub-menu Up / Down move, Right opens a nested sub-menu (or goes to the next item
// of the bar), Left closes it (or goes to the previous item of the bar), Enter or Space choose,
// Escape closes one level, a letter chooses the item whose caption marks it ("&Save") or else
// moves to the next item that begins with it. Choosing an item that holds a link follows the
// link, so a "javascript:" link runs its script.
// The file is plain ASCII, so it reads the same whatever code page the page declares.
"use strict";

var _dynarch_menu_url = "hmenu/"; // the folder of the menu's files, relative to the page

var DynarchMenu = {
  closeDelay: 400, // ms the sub-menus stay open after the pointer left the menu
  itemHooks: [], // functions (item, li) run on every item when a menu is set up

  // Sets up the list with that id; waits for the document when the list is not there yet.
  setup(id) {
    const root = document.getElementById(id);
    if (root) return new DynarchMenu.Menu(root);
    if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", () => DynarchMenu.setup(id), { once: true });
    } else {
      console.error(`DynarchMenu.setup: there is no list "${id}"`);
    }
    return null;
  },
};

DynarchMenu.Menu = class {
  constructor(root) {
    this.root = root;
    this.closeTimer = 0;
    DynarchMenu.loadSkin();
    root.classList.add("dm-bar");
    root.setAttribute("role", "menubar");
    this.bar = [...root.children].filter((li) => li.tagName === "LI").map((li) => this.prepare(li));
    if (this.bar.length) this.bar[0].tabIndex = 0;

    root.addEventListener("mouseover", (event) => this.hover(event));
    root.addEventListener("mouseleave", () => this.scheduleClose());
    root.addEventListener("click", (event) => this.click(event));
    root.addEventListener("keydown", (event) => this.key(event));
    document.addEventListener("mousedown", (event) => {
      if (!root.contains(event.target)) this.closeAll();
    }, true);
  }

  // Wraps the item's own content (text, icon, link) in one focusable element; returns it.
  prepare(li) {
    li.setAttribute("role", "none");
    const sub = [...li.children].find((child) => child.tagName === "UL") || null;
    const item = document.createElement("span");
    item.className = "dm-item";
    item.tabIndex = -1;
    item.setAttribute("role", "menuitem");
    for (const node of [...li.childNodes]) if (node !== sub) item.appendChild(node);
    item.normalize();
    DynarchMenu.Menu.markAccelerator(item);
    li.insertBefore(item, sub);
    for (const link of item.querySelectorAll("a")) link.tabIndex = -1;
    if (sub) {
      item.setAttribute("aria-haspopup", "menu");
      item.setAttribute("aria-expanded", "false");
      li.classList.add("dm-parent");
      sub.classList.add("dm-sub");
      sub.setAttribute("role", "menu");
      for (const child of sub.children) if (child.tagName === "LI") this.prepare(child);
    }
    for (const hook of DynarchMenu.itemHooks) hook(item, li);
    return item;
  }

  // A caption's accelerator ("&Save") is shown underlined ("&&" is a plain "&") and kept in the
  // item's data-key for the keyboard; only the first one counts.
  static markAccelerator(item, holder = item) {
    for (const node of [...holder.childNodes]) {
      if (node.nodeType === Node.ELEMENT_NODE && node.tagName === "A") DynarchMenu.Menu.markAccelerator(item, node);
      if (node.nodeType !== Node.TEXT_NODE || !node.nodeValue.includes("&")) continue;
      const text = node.nodeValue;
      const parts = [];
      let plain = "";
      for (let i = 0; i < text.length; i++) {
        const next = text.charAt(i + 1);
        if (text[i] !== "&" || next === "" || /\s/.test(next)) {
          plain += text[i];
        } else if (next === "&") {
          plain += "&";
          i++;
        } else if (!item.dataset.key) {
          const key = document.createElement("u");
          key.textContent = next;
          parts.push(plain, key);
          plain = "";
          item.dataset.key = next.toLowerCase();
          i++;
        } // a later marker: the "&" goes, its letter stays plain
      }
      node.replaceWith(...parts, plain);
    }
  }

  static itemOf(node) {
    return node instanceof Element ? node.closest(".dm-item") : null;
  }

  static subOf(item) {
    const next = item.nextElementSibling;
    return next && next.tagName === "UL" ? next : null;
  }

  // The items of the list that holds item.
  static siblings(item) {
    return [...item.parentElement.parentElement.children].map((li) => li.firstElementChild)
      .filter((el) => el && el.classList.contains("dm-item"));
  }

  // The item whose sub-menu holds item, or null on the bar.
  parentOf(item) {
    const list = item.parentElement.parentElement;
    return list === this.root ? null : list.previousElementSibling;
  }

  // Opens item's sub-menu and closes every other branch that is not on its path.
  open(item) {
    const keep = new Set();
    for (let at = item; at; at = this.parentOf(at)) keep.add(at.parentElement);
    for (const li of this.root.querySelectorAll(".dm-open")) if (!keep.has(li)) this.shut(li);
    const sub = DynarchMenu.Menu.subOf(item);
    if (!sub) return;
    item.parentElement.classList.add("dm-open");
    item.setAttribute("aria-expanded", "true");
    // A sub-menu that would leave the window opens on the other side.
    sub.classList.remove("dm-flip");
    const right = sub.getBoundingClientRect().right;
    if (right > document.documentElement.clientWidth) sub.classList.add("dm-flip");
  }

  shut(li) {
    li.classList.remove("dm-open");
    li.firstElementChild.setAttribute("aria-expanded", "false");
  }

  closeAll() {
    clearTimeout(this.closeTimer);
    for (const li of this.root.querySelectorAll(".dm-open")) this.shut(li);
  }

  scheduleClose() {
    clearTimeout(this.closeTimer);
    this.closeTimer = setTimeout(() => this.closeAll(), DynarchMenu.closeDelay);
  }

  hover(event) {
    clearTimeout(this.closeTimer);
    const item = DynarchMenu.Menu.itemOf(event.target);
    if (!item || !this.root.contains(item)) return;
    this.open(item);
  }

  click(event) {
    const item = DynarchMenu.Menu.itemOf(event.target);
    if (!item) return;
    if (DynarchMenu.Menu.subOf(item)) {
      this.open(item); // the pointer may have opened it already: a click keeps it open
      return;
    }
    // A click on the link itself follows it by the browser's own means.
    this.choose(item, !event.target.closest("a"));
  }

  // Closes the menu and follows the item's link, when it has one. A focused item hands the focus
  // to its item on the bar, which stays visible.
  choose(item, followLink = true) {
    if (item === document.activeElement) this.focus(this.topOf(item));
    this.closeAll();
    const link = item.querySelector("a[href]");
    if (followLink && link) link.click();
  }

  focus(item) {
    if (!this.parentOf(item)) {
      for (const top of this.bar) top.tabIndex = -1;
      item.tabIndex = 0;
    }
    item.focus();
  }

  openAndEnter(item, last = false) {
    const sub = DynarchMenu.Menu.subOf(item);
    if (!sub) return false;
    this.open(item);
    const items = [...sub.children].map((li) => li.firstElementChild);
    this.focus(items[last ? items.length - 1 : 0]);
    return true;
  }

  // The item on the bar whose branch holds item.
  topOf(item) {
    let top = item;
    while (this.parentOf(top)) top = this.parentOf(top);
    return top;
  }

  // Moves along the bar from the top item above item, opening the new one when a sub-menu was open.
  stepBar(item, step) {
    const top = this.topOf(item);
    const wasOpen = this.root.querySelector(".dm-open") !== null;
    const next = this.bar[(this.bar.indexOf(top) + step + this.bar.length) % this.bar.length];
    this.closeAll();
    if (wasOpen && DynarchMenu.Menu.subOf(next)) this.openAndEnter(next);
    else this.focus(next);
  }

  key(event) {
    const item = DynarchMenu.Menu.itemOf(event.target);
    if (!item) return;
    const parent = this.parentOf(item);
    const siblings = DynarchMenu.Menu.siblings(item);
    const step = (n) => this.focus(siblings[(siblings.indexOf(item) + n + siblings.length) % siblings.length]);
    const hasSub = DynarchMenu.Menu.subOf(item) !== null;
    const keys = parent ? {
      ArrowDown: () => step(1),
      ArrowUp: () => step(-1),
      ArrowRight: () => this.openAndEnter(item) || this.stepBar(item, 1),
      ArrowLeft: () => (this.parentOf(parent) ? this.closeTo(parent) : this.stepBar(item, -1)),
      Escape: () => this.closeTo(parent),
    } : {
      ArrowRight: () => step(1),
      ArrowLeft: () => step(-1),
      ArrowDown: () => this.openAndEnter(item),
      ArrowUp: () => this.openAndEnter(item, true),
      Escape: () => this.closeAll(),
    };
    keys.Home = () => this.focus(siblings[0]);
    keys.End = () => this.focus(siblings[siblings.length - 1]);
    keys.Enter = () => (hasSub ? this.openAndEnter(item) : this.choose(item));
    keys[" "] = keys.Enter;
    if (event.key === "Tab") {
      this.closeAll();
      return;
    }
    const action = keys[event.key] || this.letter(event, siblings, item);
    if (!action) return;
    event.preventDefault();
    action();
  }

  // A letter chooses the item whose accelerator it is, or else moves to the next item whose
  // caption begins with it.
  letter(event, siblings, item) {
    if (event.key.length !== 1 || event.ctrlKey || event.altKey || event.metaKey) return null;
    const key = event.key.toLowerCase();
    const marked = siblings.filter((el) => el.dataset.key === key);
    if (marked.length === 1) {
      return () => (DynarchMenu.Menu.subOf(marked[0]) ? this.openAndEnter(marked[0]) : this.choose(marked[0]));
    }
    const from = siblings.indexOf(item);
    for (let n = 1; n <= siblings.length; n++) {
      const next = siblings[(from + n) % siblings.length];
      if (next.textContent.trim().toLowerCase().startsWith(key)) return () => this.focus(next);
    }
    return null;
  }

  // Closes parent's sub-menu and puts the focus back on parent.
  closeTo(parent) {
    this.shut(parent.parentElement);
    for (const li of parent.parentElement.querySelectorAll(".dm-open")) this.shut(li);
    this.focus(parent);
  }
};

// Loads skin-modern.css from _dynarch_menu_url when the page has not linked it itself.
DynarchMenu.loadSkin = function loadSkin() {
  const linked = [...document.querySelectorAll("link[rel~=stylesheet]")]
    .some((link) => /(^|\/)skin-modern\.css$/.test(link.getAttribute("href") || ""));
  if (linked) return;
  const link = document.createElement("link");
  link.rel = "stylesheet";
  link.href = `${_dynarch_menu_url}skin-modern.css`;
  document.head.appendChild(link);
};
