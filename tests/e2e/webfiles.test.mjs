// The browser-side files (calendar, hints, menu, tabs) on fixtures/webfiles.html, a Big5 page
// that loads and calls them with the very texts the framework's pages write, and the start page's
// link to the orders demo's AJAX page. Every page must load with no script error and no failed
// request. The page clock is fixed on 2026-12-21, so "today" is known. (The fixture is Big5 bytes,
// as the demos' pages are: edit it through iconv or a Big5-aware editor.)
import { test } from "node:test";
import assert from "node:assert/strict";
import { baseUrl, box, openPage, overlaps, seedDemos, sharedBrowser, showTab } from "./browser.mjs";

const browser = sharedBrowser();

// Opens url on the fixed clock.
function open(url = "/webfiles.html") {
  return openPage(browser.context, url, {
    prepare: (page) => page.clock.setFixedTime(new Date(2026, 11, 21, 10, 0, 0)),
  });
}

// The fixture page on its second tab, "\u6e2c\u8a66", which holds the buttons and date edits (the
// page opens on the first tab, the grid).
async function openSecondTab() {
  const opened = await open();
  await showTab(opened.page, "\u6e2c\u8a66");
  return opened;
}

// Distance between two boxes along each axis (0 when they touch or overlap on it).
function gaps(a, b) {
  return {
    x: Math.max(0, Math.max(a.left, b.left) - Math.min(a.right, b.right)),
    y: Math.max(0, Math.max(a.top, b.top) - Math.min(a.bottom, b.bottom)),
  };
}

test("every file loads as plain ASCII, the calendar image is a 16x16 GIF, the site has an icon", async () => {
  const { page, problems } = await open();
  const files = ["calendar/calendar.js", "calendar/calendar-setup.js", "calendar/lang/calendar-big5.js",
    "calendar/skins/aqua/theme.css", "hint/hints.js", "hmenu/hmenu.js", "hmenu/PieNG.js",
    "hmenu/skin-modern.css", "TabCtrl/style.css"];
  for (const file of files) {
    const reply = await page.request.get(`${baseUrl}/${file}`);
    assert.equal(reply.status(), 200, file);
    const bytes = await reply.body();
    assert.ok(bytes.every((b) => b < 0x80), `${file} is ASCII, whatever code page decodes it`);
  }
  const icon = await page.request.get(`${baseUrl}/favicon.ico`);
  assert.equal(icon.status(), 200);
  assert.equal(icon.headers()["content-type"], "image/x-icon");
  assert.equal((await page.request.get(`${baseUrl}/README.md`)).status(), 404, "the web folder holds only web files");
  const gif = await page.request.get(`${baseUrl}/calendar/cal.gif`);
  assert.equal(gif.headers()["content-type"], "image/gif");
  assert.deepEqual(await page.locator("#VIRN_Edit2_calendar").evaluate((img) => [img.naturalWidth, img.naturalHeight]),
    [16, 16]);
  assert.deepEqual(problems, []);
});

test("calendar: opens beside its button, moves by month and year, a click on a day fills yyyy/mm/dd", async () => {
  const { page, problems } = await openSecondTab();
  const popup = page.locator(".calendar:visible");
  await page.click("#VIRN_Edit2_calendar");
  await popup.waitFor();
  assert.equal(await popup.count(), 1);
  const title = popup.locator(".calendar-title");
  assert.equal(await title.textContent(), "2026\u5e74 \u5341\u4e8c\u6708", "Traditional Chinese names on a Big5 page");
  assert.equal(await popup.locator("td.today").getAttribute("data-date"), "2026-12-21");
  assert.equal(await popup.locator("th").first().textContent(), "\u65e5");
  const [cal, button] = [await box(page, ".calendar:visible"), await box(page, "#VIRN_Edit2_calendar")];
  assert.ok(!overlaps(cal, button), "the pop-up leaves its button free");
  const gap = gaps(cal, button);
  assert.ok(gap.x <= 1 && gap.y <= 1, `the pop-up touches its button: ${JSON.stringify({ cal, button })}`);
  assert.equal(new URL(page.url()).hash, "", "the button's link does not move the page");

  await popup.getByRole("button", { name: "\u4e0a\u500b\u6708 (Page Up)" }).click();
  assert.equal(await title.textContent(), "2026\u5e74 \u5341\u4e00\u6708");
  await popup.getByRole("button", { name: /Shift\+Page Down/ }).click();
  assert.equal(await title.textContent(), "2027\u5e74 \u5341\u4e00\u6708");
  await popup.locator('td[data-date="2027-11-15"]').click();
  assert.equal(await page.inputValue("#VIRN_Edit2"), "2027/11/15");
  assert.equal(await popup.count(), 0, "a single click picks and closes");

  // It opens again on the date the input holds.
  await page.click("#VIRN_Edit2_calendar");
  assert.equal(await popup.locator("td.selected").getAttribute("data-date"), "2027-11-15");
  // Picking fires the input's change event, as typing would.
  await page.evaluate(() => {
    window.__changed = 0;
    document.getElementById("VIRN_Edit2").addEventListener("change", () => window.__changed++);
  });
  await popup.getByRole("button", { name: "\u4eca\u5929" }).click();
  assert.equal(await page.inputValue("#VIRN_Edit2"), "2026/12/21");
  assert.equal(await page.evaluate(() => window.__changed), 1);
  assert.deepEqual(problems, []);
});

test("calendar: align Tl puts it above the button and left of it when there is room", async () => {
  const { page, problems } = await openSecondTab();
  await page.evaluate(() => {
    document.body.style.padding = "400px 0 0 400px";
  });
  await page.click("#VIRN_Edit3_calendar");
  const [cal, button] = [await box(page, ".calendar:visible"), await box(page, "#VIRN_Edit3_calendar")];
  assert.ok(Math.abs(cal.bottom - button.top) <= 1 && Math.abs(cal.right - button.left) <= 1,
    JSON.stringify({ cal, button }));
  assert.deepEqual(problems, []);
});

test("calendar: Escape, a click outside and a second click on the button close it; input text that is no date opens today", async () => {
  const { page, problems } = await openSecondTab();
  const popup = page.locator(".calendar:visible");
  await page.evaluate(() => SetupCalendar("VIRN_Edit3")); // a second set-up changes nothing
  await page.click("#VIRN_Edit3_calendar");
  assert.equal(await popup.locator("td.focused").getAttribute("data-date"), "2026-12-21", "VIRN_Edit3 is no date");
  assert.equal(await popup.locator("td.selected").count(), 0);
  await page.keyboard.press("Escape");
  assert.equal(await popup.count(), 0);
  await page.click("#VIRN_Edit3_calendar");
  await page.mouse.click(5, 500);
  assert.equal(await popup.count(), 0);
  await page.click("#VIRN_Edit3_calendar");
  await page.click("#VIRN_Edit3_calendar");
  assert.equal(await popup.count(), 0);
  // One pop-up at a time.
  await page.click("#VIRN_Edit3_calendar");
  await page.click("#VIRN_Edit2_calendar");
  assert.equal(await popup.count(), 1);
  assert.equal(await page.inputValue("#VIRN_Edit3"), "VIRN_Edit3", "closing writes nothing");
  assert.deepEqual(problems, []);
});

test("calendar: by keyboard, from the button's link to a picked date and back", async () => {
  const { page, problems } = await openSecondTab();
  const trigger = page.locator("a:has(#VIRN_Edit3_calendar)");
  const focused = () => page.locator(".calendar:visible td.focused").getAttribute("data-date");
  await trigger.focus();
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.className), "calendar-grid");
  const steps = [
    ["ArrowRight", "2026-12-22"], ["ArrowDown", "2026-12-29"], ["ArrowUp", "2026-12-22"],
    ["ArrowLeft", "2026-12-21"], ["PageDown", "2027-01-21"], ["Shift+PageUp", "2026-01-21"],
    ["PageUp", "2025-12-21"], ["Shift+PageDown", "2026-12-21"], ["End", "2026-12-31"],
    ["ArrowRight", "2027-01-01"], ["Home", "2027-01-01"], ["ArrowLeft", "2026-12-31"], ["Home", "2026-12-01"],
  ];
  for (const [key, date] of steps) {
    await page.keyboard.press(key);
    assert.equal(await focused(), date, key);
  }
  await page.keyboard.press("Enter");
  assert.equal(await page.inputValue("#VIRN_Edit3"), "2026/12/01");
  assert.equal(await page.locator(".calendar:visible").count(), 0);
  assert.ok(await trigger.evaluate((a) => a === document.activeElement), "the focus is back on the button");

  // Alt+Down in the input opens it too; a month end carries over to a shorter month's end.
  await page.fill("#VIRN_Edit3", "2024/01/31");
  await page.focus("#VIRN_Edit3");
  await page.keyboard.press("Alt+ArrowDown");
  assert.equal(await focused(), "2024-01-31");
  await page.keyboard.press("PageDown");
  assert.equal(await focused(), "2024-02-29");
  await page.keyboard.press("Escape");
  assert.equal(await page.inputValue("#VIRN_Edit3"), "2024/01/31");
  assert.ok(await page.locator("#VIRN_Edit3").evaluate((el) => el === document.activeElement), "back in the input");

  // Tabbing on past the pop-up's own buttons closes it.
  await page.keyboard.press("Alt+ArrowDown");
  for (let i = 0; i < 4; i++) await page.keyboard.press("Shift+Tab");
  assert.equal(await page.locator(".calendar:visible").count(), 1, "still on its year and month buttons");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await page.locator(".calendar:visible").count(), 0);
  assert.deepEqual(problems, []);
});

test("hints: shown on hover beside the pointer, never over the control, as text, and hidden on leaving", async () => {
  const { page, problems } = await openSecondTab();
  const hint = page.locator(".virn-hint:visible");
  await page.hover("#VIRN_Button6");
  await hint.waitFor();
  assert.equal(await hint.locator(".virn-hint-text").textContent(), "\u79fb\u5230\u4e0b\u4e00\u9801");
  assert.equal(await hint.locator(".virn-hint-mark").textContent(), "!");
  const button = await box(page, "#VIRN_Button6");
  const first = await box(page, ".virn-hint:visible");
  assert.ok(!overlaps(first, button), JSON.stringify({ first, button }));

  // It follows the pointer.
  await page.mouse.move(button.left + 4, button.top + 4);
  const start = await box(page, ".virn-hint:visible");
  await page.mouse.move(button.left + 14, button.top + 4);
  const moved = await box(page, ".virn-hint:visible");
  assert.ok(Math.abs(moved.left - start.left - 10) <= 1, `moves with the pointer: ${start.left} ${moved.left}`);

  await page.mouse.move(button.right + 200, button.bottom + 200);
  await hint.waitFor({ state: "hidden" });

  // A question hint; with no room below the control it goes above it.
  const edit = await box(page, "#VIRN_Edit2");
  await page.setViewportSize({ width: 1000, height: Math.ceil(edit.bottom) + 6 });
  await page.hover("#VIRN_Edit2");
  await hint.waitFor();
  assert.equal(await hint.locator(".virn-hint-mark").textContent(), "?");
  assert.equal(await hint.locator(".virn-hint-text").textContent(), "test ?");
  const above = await box(page, ".virn-hint:visible");
  assert.ok(above.bottom <= edit.top, JSON.stringify({ above, edit }));

  // Markup in a hint stays text.
  await page.evaluate(() => {
    myHint.items.VIRN_Button3 = wrap('<img src="x" onerror="window.__ran=1">', true);
  });
  await page.hover("#VIRN_Button3");
  await hint.waitFor();
  assert.equal(await hint.locator("img").count(), 0);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.deepEqual(problems, []);
});

const menuItem = (page, caption) =>
  page.locator("#VIRN_MainMenu1 .dm-item").filter({ hasText: new RegExp(`^\\s*${caption}\\s*$`) });
const subOf = (page, caption) => menuItem(page, caption).locator("xpath=following-sibling::ul");

test("menu: hovering opens sub-menus, a click outside closes them, an icon sits beside its caption", async () => {
  const { page, problems } = await open();
  const file = subOf(page, "\u6a94\u6848");
  const edit = subOf(page, "\u7de8\u8f2f");
  const paste = subOf(page, "\u8cbc\u4e0a");
  assert.equal(await file.isVisible(), false);
  await menuItem(page, "\u6a94\u6848").hover();
  await file.waitFor();
  assert.ok(await menuItem(page, "\u5132\u5b58").isVisible());
  await menuItem(page, "\u7de8\u8f2f").hover();
  await edit.waitFor();
  assert.equal(await file.isVisible(), false, "one branch open at a time");
  await menuItem(page, "\u8cbc\u4e0a").hover();
  await paste.waitFor();
  const [inner, outer] = [await box(page, "#VIRN_MainMenu1 .dm-sub .dm-sub"), await box(page, "#VIRN_MainMenu1 .dm-open > .dm-sub")];
  assert.ok(inner.left >= outer.right - 1, "a nested sub-menu opens to the side");
  await page.mouse.click(600, 500);
  assert.equal(await edit.isVisible(), false);
  assert.equal(await paste.isVisible(), false);

  await menuItem(page, "\u6a94\u6848").hover();
  const icon = menuItem(page, "\u958b\u555f").locator("img");
  assert.deepEqual(await icon.evaluate((img) => [img.className, img.naturalWidth, img.alt]), ["dm-icon", 16, ""]);
  const [iconBox, itemBox] = [await box(page, "#VIRN_MainMenu1 .dm-icon"), await box(page, "#VIRN_MainMenu1 .dm-open .dm-item:has(.dm-icon)")];
  assert.ok(iconBox.bottom <= itemBox.bottom && iconBox.top >= itemBox.top, "the icon is inside its item's line");
  assert.deepEqual(problems, []);
});

test("menu: a click on the linked item posts the menu event", async () => {
  const { page, problems } = await open();
  await menuItem(page, "\u6a94\u6848").hover();
  assert.deepEqual(problems, []);
  await Promise.all([page.waitForURL("**/echo.so"), menuItem(page, "\u5132\u5b58").click()]);
  assert.match(await page.locator("body").textContent(), /FIELD _VIRN_EVENTID=14:VIRN_MainMenu1:N5\r?\n/);
});

test("menu: by keyboard, arrows move and open, Escape closes a level, Enter runs the link", async () => {
  const { page, problems } = await open();
  const focusedText = () => page.evaluate(() => document.activeElement.textContent.trim());
  const openCount = () => page.locator("#VIRN_MainMenu1 .dm-open").count();
  await page.keyboard.press("Tab");
  assert.equal(await focusedText(), "\u6a94\u6848", "the bar is the first stop of the Tab key");
  const steps = [
    ["ArrowRight", "\u7de8\u8f2f", 0], ["ArrowDown", "\u526a\u4e0b", 1], ["ArrowDown", "\u8cbc\u4e0a", 1],
    ["ArrowRight", "\u4e00\u822c\u8cbc\u4e0a", 2], ["ArrowDown", "\u9078\u64c7\u8cbc\u4e0a", 2],
    ["Escape", "\u8cbc\u4e0a", 1], ["ArrowUp", "\u526a\u4e0b", 1], ["ArrowRight", "\u91cd\u758a", 1],
    ["ArrowLeft", "\u526a\u4e0b", 1], ["Escape", "\u7de8\u8f2f", 0], ["ArrowLeft", "\u6a94\u6848", 0],
    ["ArrowLeft", "\u8996\u7a97", 0], ["ArrowRight", "\u6a94\u6848", 0], ["Enter", "\u958b\u555f", 1],
    ["Enter", "\u6a94\u6848", 0], ["ArrowDown", "\u958b\u555f", 1], ["End", "\u5132\u5b58", 1],
  ];
  for (const [key, text, open] of steps) {
    await page.keyboard.press(key);
    assert.deepEqual([await focusedText(), await openCount()], [text, open], `${key} to ${text}`);
  }
  assert.deepEqual(problems, []);
  await Promise.all([page.waitForURL("**/echo.so"), page.keyboard.press("Enter")]);
  assert.match(await page.locator("body").textContent(), /FIELD _VIRN_EVENTID=14:VIRN_MainMenu1:N5\r?\n/);
});

test("menu: accelerators in captions are underlined and chosen by their letter, other letters find items; a broken icon is hidden", async () => {
  const { page, problems } = await open();
  await page.evaluate(() => {
    const list = document.createElement("ul");
    list.id = "Menu2";
    list.innerHTML = "<li>&amp;File<ul><li>&amp;Open</li><li>Rename</li><li>Revert</li>" +
      "<li><a href=\"javascript:window.__saved = 1\">&amp;Save &amp;&amp; cl&amp;ose</a></li></ul></li>" +
      "<li>&amp;Edit<ul><li>Cut</li><li><img src=\"data:image/gif;base64,AAAA\">Broken icon</li></ul></li>";
    document.body.prepend(list);
    DynarchMenu.setup("Menu2");
  });
  const items = await page.locator("#Menu2 .dm-item").evaluateAll((all) =>
    all.map((el) => [el.textContent.trim(), el.querySelector("u")?.textContent ?? "", el.dataset.key ?? ""]));
  assert.deepEqual(items, [["File", "F", "f"], ["Open", "O", "o"], ["Rename", "", ""], ["Revert", "", ""],
    ["Save & close", "S", "s"], ["Edit", "E", "e"], ["Cut", "", ""], ["Broken icon", "", ""]]);
  await page.waitForFunction(() => document.querySelector("#Menu2 .dm-icon").hidden, null, { timeout: 2000 });
  const focusedText = () => page.evaluate(() => document.activeElement.textContent.trim());
  await page.locator("#Menu2 .dm-item").first().focus();
  for (const [key, text] of [["e", "Cut"], ["Escape", "Edit"], ["f", "Open"], ["r", "Rename"], ["r", "Revert"]]) {
    await page.keyboard.press(key);
    assert.equal(await focusedText(), text, key);
  }
  await page.keyboard.press("s");
  await page.waitForFunction(() => window.__saved === 1); // the accelerator chose the linked item
  assert.equal(await page.locator("#Menu2 .dm-open").count(), 0);
  assert.deepEqual(problems, []);
});

test("set-up calls: a menu set up before its list is parsed waits for it; names of no element are reported", async () => {
  const late = await open("/webfiles-menu-late.html");
  await late.page.locator("#Menu1 .dm-item").first().hover();
  await late.page.locator("#Menu1 .dm-sub").waitFor();
  assert.deepEqual(late.problems, []);

  const { page, problems } = await open();
  assert.deepEqual(await page.evaluate(() => [DynarchMenu.setup("nothing"), Calendar.setup({ inputField: "nothing" })]),
    [null, null]);
  assert.deepEqual(problems, ['console: DynarchMenu.setup: there is no list "nothing"',
    'console: Calendar.setup: there is no input field "nothing"']);
});

test("tabs: the page opens on the first tab, a click shows the other tab's element and marks the tab", async () => {
  const { page, problems } = await open();
  const state = () => page.evaluate(() => [
    getComputedStyle(document.getElementById("VIRN_DBGrid1")).display,
    getComputedStyle(document.getElementById("table1")).display,
    document.getElementById("Menu_VIRN_DBGrid1").className,
    document.getElementById("Menu_table1").className,
  ]);
  assert.deepEqual(await state(), ["block", "none", "tabMenuUsed", "tabMenu"]);
  const looks = await page.evaluate(() => {
    const used = getComputedStyle(document.querySelector("#Menu_VIRN_DBGrid1 a"));
    const other = getComputedStyle(document.querySelector("#Menu_table1 a"));
    const body = getComputedStyle(document.querySelector(".tabBody"));
    return [used.borderTopLeftRadius !== "0px", used.backgroundColor !== other.backgroundColor, body.borderTopStyle];
  });
  assert.deepEqual(looks, [true, true, "solid"], "tabs look like tabs over a framed body");
  await showTab(page, "\u6e2c\u8a66");
  assert.deepEqual(await state(), ["none", "block", "tabMenu", "tabMenuUsed"]);
  await showTab(page, "\u8cc7\u6599");
  assert.deepEqual(await state(), ["block", "none", "tabMenuUsed", "tabMenu"]);
  assert.deepEqual(problems, []);
});

test("start page: the orders AJAX link starts a session and opens its AJAX body", async () => {
  seedDemos();
  const { page, problems } = await open("/");
  await Promise.all([page.waitForURL(/VIRN_HTML1$/), page.click("#quillet-ajax")]);
  assert.match(await page.locator('input[name="_VIRN_SESSIONID"]').inputValue(), /^\d+:VIRN_HTML1$/);
  assert.ok(await page.locator("#VIRN_Button4").isVisible(), "the AJAX body's button");
  assert.deepEqual(problems, []);
});
