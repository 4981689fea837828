// Calendar.setup ties a calendar pop-up to a text input and the image (or any element) that opens
// it; the pop-up starts on the date the input holds and writes the picked date back in ifFormat.
//
//   Calendar.setup({ inputField: "Edit1", ifFormat: "%Y/%m/%d", button: "Edit1_calendar",
//                    align: "Tl", singleClick: true });
//
// inputField and button are element ids (or the elements); without a button the input itself
// opens the pop-up on a click. With singleClick false a click only marks the day in the input and
// a double click (or Enter) closes the pop-up. Alt+Down in the input opens the pop-up as well.
// Writing a date fires the input's input and change events, as typing it would. Setting up the
// same input again returns its calendar and changes nothing.
"use strict";

Calendar.attached = new WeakMap(); // input -> its calendar

Calendar.setup = function setup(options) {
  const o = { ifFormat: "%Y/%m/%d", align: "Bl", singleClick: true, ...options };
  const byId = (x) => (typeof x === "string" ? document.getElementById(x) : x);
  const input = byId(o.inputField);
  if (!input) {
    console.error(`Calendar.setup: there is no input field "${o.inputField}"`);
    return null;
  }
  if (Calendar.attached.has(input)) return Calendar.attached.get(input);
  const button = byId(o.button) || input;
  // An image inside a link is opened through the link, which the keyboard can reach.
  const trigger = button.closest("a[href]") || button;
  if (trigger.tabIndex < 0 && trigger !== input) {
    trigger.tabIndex = 0;
    trigger.setAttribute("role", "button");
  }
  trigger.setAttribute("aria-haspopup", "dialog");
  trigger.setAttribute("aria-expanded", "false");

  const calendar = new Calendar({
    singleClick: o.singleClick,
    onSelect(date) {
      input.value = Calendar.formatDate(date, o.ifFormat);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      input.dispatchEvent(new Event("change", { bubbles: true }));
    },
    onClose() {
      trigger.setAttribute("aria-expanded", "false");
    },
  });
  const open = (focusBack = trigger) => {
    calendar.open(button, Calendar.parseDate(input.value, o.ifFormat), o.align, focusBack);
    trigger.setAttribute("aria-expanded", "true");
  };
  const toggle = () => (calendar.isOpen() ? calendar.close() : open());

  trigger.addEventListener("click", (event) => {
    event.preventDefault(); // a trigger link ("#") must not move the page
    if (trigger === input) open(input);
    else toggle();
  });
  if (trigger !== input && !trigger.matches("a[href], button, input")) {
    trigger.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" && event.key !== " ") return;
      event.preventDefault();
      toggle();
    });
  }
  input.addEventListener("keydown", (event) => {
    if (event.altKey && event.key === "ArrowDown") {
      event.preventDefault();
      open(input);
    }
  });
  Calendar.attached.set(input, calendar);
  return calendar;
};
