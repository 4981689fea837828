// Browser side of the framework's AJAX calls and control values.
//
// Pages call three functions:
//   ajaxSend(url, receiverName)  sends url (a page-relative "?..." query) to the module without
//                                leaving the page and shows the UTF-8 reply in receiverName;
//   gf_GetValue(name)            the value a post would send for the control called name;
//   gf_SetValue(name, value)     shows value in the control or element called name.
// Replies are always shown as text (an input's value or an element's text), never as markup, so a
// reply can never run script. A failed call leaves the page as it was and is reported on the
// console.
(function (global) {
  "use strict";

  function isFormControl(el) {
    var tag = el.tagName;
    return tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA" || tag === "BUTTON";
  }

  // The elements a name stands for: the form controls posted under that name (a radio group has
  // several), else the element with that id.
  function findControls(name) {
    var named = Array.prototype.filter.call(document.getElementsByName(name), isFormControl);
    if (named.length > 0) return named;
    var byId = document.getElementById(name);
    return byId ? [byId] : [];
  }

  function isChoice(el) {
    return el.tagName === "INPUT" && (el.type === "radio" || el.type === "checkbox");
  }

  function gf_GetValue(name) {
    var els = findControls(name);
    if (els.length === 0) return "";
    if (isChoice(els[0])) {
      // Only checked buttons and boxes are posted.
      return els.filter(function (el) { return el.checked; })
                .map(function (el) { return el.value; })
                .join(",");
    }
    var el = els[0];
    if (!isFormControl(el)) return el.textContent;
    var value = el.value == null ? "" : String(el.value);
    // A text area's value holds bare line feeds; a post sends its line breaks as CR LF.
    return el.tagName === "TEXTAREA" ? value.replace(/\r\n|\r|\n/g, "\r\n") : value;
  }

  function gf_SetValue(name, value) {
    var text = value == null ? "" : String(value);
    var els = findControls(name);
    if (els.length === 0) return;
    if (isChoice(els[0])) {
      // A radio group or check box shows a value by checking the button that posts it.
      els.forEach(function (el) { el.checked = el.value === text; });
      return;
    }
    var el = els[0];
    if (isFormControl(el)) el.value = text;
    else el.textContent = text;
  }

  // Body lines end with a line break; the shown text does not.
  function replyText(text) {
    return text.replace(/\r?\n$/, "");
  }

  function ajaxSend(url, receiverName) {
    var failed = function (reason) {
      if (global.console) global.console.error("ajaxSend " + url + ": " + reason);
    };
    try {
      return global.fetch(url, { method: "GET", credentials: "same-origin", cache: "no-store" })
        .then(function (response) {
          if (!response.ok) throw new Error("HTTP " + response.status);
          return response.arrayBuffer();
        })
        .then(function (bytes) {
          gf_SetValue(receiverName, replyText(new TextDecoder("utf-8").decode(bytes)));
        })
        .catch(function (error) { failed(error && error.message ? error.message : error); });
    } catch (error) {
      failed(error && error.message ? error.message : error);
      return Promise.resolve();
    }
  }

  global.ajaxSend = ajaxSend;
  global.gf_GetValue = gf_GetValue;
  global.gf_SetValue = gf_SetValue;
})(window);
