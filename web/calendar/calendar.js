// Calendar: a pop-up month view that picks one date. calendar-setup.js ties one to an input and
// its trigger image; a language file (lang/calendar-*.js) replaces the English texts below.
//
//   const cal = new Calendar({ onSelect(date, closing) {...}, onClose() {...}, singleClick: true });
//   cal.open(anchorElement, initialDate, "Bl", elementToFocusOnClose);
//
// Keyboard, while the pop-up has the focus: arrows move the day, Page Up / Page Down the month,
// with Shift the year, Home / End go to the first / last day of the month, Enter or Space picks
// the day, Escape closes. A click outside the pop-up, or the focus leaving it, closes it too.
//
// This file is plain ASCII (other characters as \u escapes), so it reads the same whatever code
// page the page that loads it declares.
"use strict";

class Calendar {
  constructor(options = {}) {
    this.onSelect = options.onSelect || null; // (date, closing) when a day is picked
    this.onClose = options.onClose || null; // () after the pop-up closed
    this.singleClick = options.singleClick !== false; // one click picks and closes
    this.element = null; // the pop-up, made on first open
    this.anchor = null; // the element the pop-up is placed beside
    this.focusBack = null; // the element that gets the focus back on closing
    this.selected = null; // the date the pop-up opened on or last picked
    this.focused = null; // the day the keyboard is on
    this.focusId = `calendar-day-${++Calendar.count}`; // the id of the focused day's cell
    this.pressOnAnchor = false; // the mouse went down on the anchor (or the link around it)
    this.press = (event) => {
      const at = event.target;
      this.pressOnAnchor = this.anchor.contains(at) || (at.matches("a[href], button") && at.contains(this.anchor));
      if (!this.element.contains(at) && !this.pressOnAnchor) this.close();
    };
  }

  // Shows the pop-up beside anchor on the month of date (today when date is null); focusBack
  // (the anchor when not given) gets the focus back when the pop-up closes.
  open(anchor, date, align = "Bl", focusBack = anchor) {
    if (Calendar.current && Calendar.current !== this) Calendar.current.close();
    this.build();
    this.anchor = anchor;
    this.focusBack = focusBack;
    this.selected = date ? Calendar.dayOf(date) : null;
    this.focused = this.selected || Calendar.dayOf(new Date());
    this.render();
    this.element.hidden = false;
    Calendar.current = this;
    this.place(align);
    this.grid.focus({ preventScroll: true });
    this.pressOnAnchor = false;
    document.addEventListener("mousedown", this.press, true);
  }

  // Hides the pop-up; the focus goes back when it was inside the pop-up.
  close() {
    if (!this.isOpen()) return;
    const hadFocus = this.element.contains(document.activeElement);
    this.element.hidden = true;
    document.removeEventListener("mousedown", this.press, true);
    if (Calendar.current === this) Calendar.current = null;
    if (hadFocus && this.focusBack) this.focusBack.focus({ preventScroll: true });
    if (this.onClose) this.onClose();
  }

  isOpen() {
    return Boolean(this.element && !this.element.hidden);
  }

  build() {
    if (this.element) return;
    const lang = Calendar.lang;
    const el = document.createElement("div");
    el.className = "calendar";
    el.hidden = true;
    el.setAttribute("role", "dialog");
    el.setAttribute("aria-label", lang.texts.choose);
    const head = el.appendChild(document.createElement("div"));
    head.className = "calendar-head";
    const button = (text, title, action) => {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = text;
      b.title = title;
      b.setAttribute("aria-label", title);
      b.addEventListener("click", action);
      return b;
    };
    head.append(
      button("\u00ab", lang.texts.prevYear, () => this.moveMonths(-12)),
      button("\u2039", lang.texts.prevMonth, () => this.moveMonths(-1)));
    this.title = head.appendChild(document.createElement("span"));
    this.title.className = "calendar-title";
    this.title.setAttribute("aria-live", "polite");
    head.append(
      button("\u203a", lang.texts.nextMonth, () => this.moveMonths(1)),
      button("\u00bb", lang.texts.nextYear, () => this.moveMonths(12)));

    this.grid = el.appendChild(document.createElement("table"));
    this.grid.className = "calendar-grid";
    this.grid.tabIndex = 0;
    this.grid.setAttribute("role", "grid");
    const headRow = this.grid.createTHead().insertRow();
    for (let i = 0; i < 7; i++) {
      const day = (i + lang.firstDay) % 7;
      const th = document.createElement("th");
      th.textContent = lang.shortDays[day];
      th.title = lang.days[day];
      th.abbr = lang.days[day];
      if (day === 0 || day === 6) th.className = "weekend";
      headRow.appendChild(th);
    }
    this.body = this.grid.createTBody();
    this.grid.addEventListener("click", (event) => this.clickDay(event, false));
    this.grid.addEventListener("dblclick", (event) => this.clickDay(event, true));
    el.addEventListener("keydown", (event) => this.key(event));
    // The focus moving on past the pop-up (Tab) closes it; a press on the anchor, which toggles
    // the pop-up itself, is left to the anchor.
    el.addEventListener("focusout", (event) => {
      const to = event.relatedTarget;
      if (to && !el.contains(to) && !this.pressOnAnchor) this.close();
    });

    const foot = el.appendChild(document.createElement("div"));
    foot.className = "calendar-foot";
    foot.append(
      button(lang.texts.today, lang.texts.today, () => this.pick(Calendar.dayOf(new Date()), true)),
      button(lang.texts.close, lang.texts.close, () => this.close()));
    document.body.appendChild(el);
    this.element = el;
  }

  // Writes the six weeks around the focused day's month.
  render() {
    const lang = Calendar.lang;
    const year = this.focused.getFullYear();
    const month = this.focused.getMonth();
    this.title.textContent = Calendar.formatDate(this.focused, lang.title);
    const today = Calendar.dayOf(new Date()).getTime();
    const first = new Date(year, month, 1);
    const lead = (first.getDay() - lang.firstDay + 7) % 7;
    const day = new Date(year, month, 1 - lead);
    this.body.replaceChildren();
    for (let week = 0; week < 6; week++) {
      const row = this.body.insertRow();
      for (let i = 0; i < 7; i++, day.setDate(day.getDate() + 1)) {
        const cell = row.insertCell();
        cell.textContent = String(day.getDate());
        cell.dataset.date = Calendar.formatDate(day, "%Y-%m-%d");
        cell.setAttribute("role", "gridcell");
        const kinds = [];
        if (day.getMonth() !== month) kinds.push("other-month");
        if (day.getDay() === 0 || day.getDay() === 6) kinds.push("weekend");
        if (day.getTime() === today) kinds.push("today");
        if (this.selected && day.getTime() === this.selected.getTime()) {
          kinds.push("selected");
          cell.setAttribute("aria-selected", "true");
        }
        if (day.getTime() === this.focused.getTime()) {
          kinds.push("focused");
          cell.id = this.focusId;
          this.grid.setAttribute("aria-activedescendant", cell.id);
        }
        cell.className = kinds.join(" ");
        cell.title = Calendar.formatDate(day, lang.dayTitle);
      }
    }
  }

  // Moves by whole months, keeping the day of the month where the new month has it.
  moveMonths(count) {
    const target = new Date(this.focused.getFullYear(), this.focused.getMonth() + count, 1);
    const last = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
    target.setDate(Math.min(this.focused.getDate(), last));
    this.focused = target;
    this.render();
  }

  moveDays(count) {
    this.focused = new Date(this.focused.getFullYear(), this.focused.getMonth(), this.focused.getDate() + count);
    this.render();
  }

  clickDay(event, double) {
    const cell = event.target.closest("td[data-date]");
    if (!cell) return;
    const [y, m, d] = cell.dataset.date.split("-").map(Number);
    this.pick(new Date(y, m - 1, d), double || this.singleClick);
  }

  // Selects date and, when closing, closes the pop-up.
  pick(date, closing) {
    this.selected = date;
    this.focused = date;
    if (this.onSelect) this.onSelect(date, closing);
    if (closing) this.close();
    else this.render();
  }

  key(event) {
    if (event.key === "Escape") {
      event.preventDefault();
      this.close();
      return;
    }
    if (event.target !== this.grid) return; // the buttons keep their own keys
    const moves = {
      ArrowLeft: () => this.moveDays(-1),
      ArrowRight: () => this.moveDays(1),
      ArrowUp: () => this.moveDays(-7),
      ArrowDown: () => this.moveDays(7),
      PageUp: () => this.moveMonths(event.shiftKey ? -12 : -1),
      PageDown: () => this.moveMonths(event.shiftKey ? 12 : 1),
      Home: () => this.moveDays(1 - this.focused.getDate()),
      End: () => this.moveDays(
        new Date(this.focused.getFullYear(), this.focused.getMonth() + 1, 0).getDate() - this.focused.getDate()),
      Enter: () => this.pick(this.focused, true),
      " ": () => this.pick(this.focused, true),
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    move();
  }

  // Places the pop-up beside the anchor. align is two letters: vertical "T" above the anchor,
  // "B" below it, "t" / "b" top / bottom edges lined up, "C" centred; horizontal "l" left of the
  // anchor, "r" right of it, "L" / "R" left / right edges lined up, "C" centred. A side without
  // room gives way to the opposite side, and the pop-up stays inside the window.
  place(align) {
    const a = this.anchor.getBoundingClientRect();
    const w = this.element.offsetWidth;
    const h = this.element.offsetHeight;
    const vw = document.documentElement.clientWidth;
    const vh = document.documentElement.clientHeight;
    const vertical = align.charAt(0) || "B";
    const horizontal = align.charAt(1) || "l";
    const spot = (letter, start, end, size, room) => {
      const at = {
        T: start - size, t: start, B: end, b: end - size, C: (start + end - size) / 2,
        l: start - size, L: start, r: end, R: end - size,
      };
      let pos = at[letter] ?? end;
      if (letter === "T" || letter === "l") {
        if (pos < 0 && end + size <= room) pos = end;
      } else if (letter === "B" || letter === "r") {
        if (pos + size > room && start - size >= 0) pos = start - size;
      }
      return Math.max(0, Math.min(pos, room - size));
    };
    const top = spot(vertical, a.top, a.bottom, h, vh);
    const left = spot(horizontal.toLowerCase() === "c" ? "C" : horizontal, a.left, a.right, w, vw);
    this.element.style.top = `${top + window.scrollY}px`;
    this.element.style.left = `${left + window.scrollX}px`;
  }

  // The date at midnight, for comparing days.
  static dayOf(date) {
    return new Date(date.getFullYear(), date.getMonth(), date.getDate());
  }

  // Writes date in format: %Y year, %y two-digit year, %m month, %d day (both two digits),
  // %e day, %B / %b month name / short name, %A / %a day name / short name, %% a percent sign.
  static formatDate(date, format) {
    const lang = Calendar.lang;
    const two = (n) => String(n).padStart(2, "0");
    const parts = {
      Y: () => String(date.getFullYear()),
      y: () => two(date.getFullYear() % 100),
      m: () => two(date.getMonth() + 1),
      d: () => two(date.getDate()),
      e: () => String(date.getDate()),
      B: () => lang.months[date.getMonth()],
      b: () => lang.shortMonths[date.getMonth()],
      A: () => lang.days[date.getDay()],
      a: () => lang.shortDays[date.getDay()],
      "%": () => "%",
    };
    return format.replace(/%(.)/g, (whole, letter) => (parts[letter] ? parts[letter]() : whole));
  }

  // Reads text written in format (the numeric letters of formatDate); null when it is no date.
  static parseDate(text, format) {
    const fields = [];
    const pattern = format.replace(/%(.)|([^%])/g, (whole, letter, plain) => {
      if (plain !== undefined) return plain.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
      if (letter === "%") return "%";
      const digits = { Y: "(\\d{4})", y: "(\\d{2})", m: "(\\d{1,2})", d: "(\\d{1,2})", e: "(\\d{1,2})" }[letter];
      if (!digits) return ".*?";
      fields.push(letter);
      return digits;
    });
    const match = new RegExp(`^\\s*${pattern}\\s*$`).exec(text);
    if (!match) return null;
    let year = NaN;
    let month = NaN;
    let day = NaN;
    fields.forEach((letter, i) => {
      const n = Number(match[i + 1]);
      if (letter === "Y") year = n;
      else if (letter === "y") year = 2000 + n;
      else if (letter === "m") month = n;
      else day = n;
    });
    const date = new Date(year, month - 1, day);
    if (Number.isNaN(date.getTime()) || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
    date.setFullYear(year); // years below 100 too
    return date;
  }
}

Calendar.current = null; // the open pop-up, at most one
Calendar.count = 0; // pop-ups made so far, for their ids
Calendar.lang = {
  months: ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
    "November", "December"],
  shortMonths: ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
  days: ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"],
  shortDays: ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"],
  firstDay: 0, // the weekday of the first column, 0 Sunday
  title: "%B %Y", // the pop-up's heading
  dayTitle: "%A, %B %e, %Y", // a day's tool tip
  texts: {
    choose: "Choose a date",
    prevYear: "Previous year (Shift+Page Up)",
    prevMonth: "Previous month (Page Up)",
    nextMonth: "Next month (Page Down)",
    nextYear: "Next year (Shift+Page Down)",
    today: "Today",
    close: "Close",
  },
};
