// quillet's main page in chromium, opened at /quillet.so as a visitor opens it: the menu bar, the
// two tabs, the countdown that turns the grid a page each minute, the pager's hints and the date
// edits with their calendars. No page may raise a script error or fail a request. The page clock
// is installed and stopped at 2026-12-21 10:00 before the page loads, so the countdown (and the
// hints' delay) move only when a test moves the clock, and "today" is known.
import { test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { baseUrl, box, openPage, overlaps, posting, sharedBrowser, showTab } from "./browser.mjs";

const browser = sharedBrowser({ seed: true });

const start = new Date(2026, 11, 21, 10, 0, 0);

function openMain(target = "/quillet.so") {
  return openPage(browser.context, target, {
    // The installed clock runs until paused, and cannot be paused in its past: it starts early.
    prepare: async (page) => {
      await page.clock.install({ time: start.getTime() - 10000 });
      await page.clock.pauseAt(start);
    },
  });
}

// The order number in the first row of the grid.
const firstOrder = (page) =>
  page.locator("#VIRN_DBGrid1 tr").nth(1).locator("td").nth(3).textContent();

// Does what action does, waits for the page it posts, and returns the event field it posted.
async function postedEvent(page, action) {
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.method() === "POST"),
    posting(page, action),
  ]);
  return new URLSearchParams(request.postData()).get("_VIRN_EVENTID");
}

test("the page loads every file it names and shows no raw marker on either tab", async () => {
  const { page, problems } = await openMain();
  assert.equal(await page.title(), "ENTER THE TITLE HERE");
  assert.deepEqual(
    await page.evaluate(() =>
      [typeof ajaxSend, typeof Calendar.setup, typeof THints, typeof DynarchMenu.setup]),
    ["function", "function", "function", "function"]);
  assert.doesNotMatch(await page.content(), /\[!--/);
  for (const tab of ["資料", "測試"]) {
    await showTab(page, tab);
    assert.doesNotMatch(await page.locator("body").innerText(), /\[!--|--!\]/, tab);
  }
  // Role queries see only what is shown.
  const items = await page.getByRole("menubar").getByRole("menuitem").allTextContents();
  assert.deepEqual(items.map((item) => item.trim()), ["檔案", "編輯", "視窗"],
    "the menu is a bar of its top items, its sub-menus closed");
  assert.deepEqual(problems, []);
});

test("countdown: reads 60 seconds, counts down, at zero turns the grid a page with two alerts", async () => {
  const { page, problems, dialogs } = await openMain();
  await showTab(page, "測試");
  const countdown = page.locator("#VIRN_Timer1");
  assert.equal(await countdown.textContent(), "60 sec to next page.");
  await page.clock.runFor(1000);
  assert.equal(await countdown.textContent(), "59 sec to next page.");
  await page.clock.runFor(58000);
  assert.equal(await countdown.textContent(), "1 sec to next page.");
  assert.equal(await firstOrder(page), "1001");
  assert.deepEqual(dialogs, []);

  // The timer's event runs the Next button's handler as its click would, without the question.
  assert.equal(await postedEvent(page, () => page.clock.runFor(1000)), "11:VIRN_Timer1:");
  assert.deepEqual(dialogs, [["alert", "test"], ["alert", "hello"]]);
  assert.equal(await firstOrder(page), "1021");
  assert.equal(await page.locator("select[name=VIRN_ComboBox2]").inputValue(), "2");

  // The new page counts down from 60 again and turns the next page.
  await showTab(page, "測試");
  assert.equal(await countdown.textContent(), "60 sec to next page.");
  assert.equal(await postedEvent(page, () => page.clock.runFor(60000)), "11:VIRN_Timer1:");
  assert.equal(await firstOrder(page), "1041");
  assert.equal(dialogs.length, 4);
  assert.deepEqual(problems, []);
});

// A stand-in for a slow server in front of the host: a post's answer is fetched at once, so the
// host has run its events, and reaches the browser only once released. (Holding it inside the
// browser would stop the old page, whose clock must run on.)
async function slowAnswers() {
  const posts = [];
  let release;
  const released = new Promise((resolve) => {
    release = resolve;
  });
  const server = http.createServer((request, answer) => {
    const parts = [];
    request.on("data", (part) => parts.push(part));
    request.on("end", async () => {
      const body = Buffer.concat(parts);
      if (request.method === "POST") posts.push(new URLSearchParams(body.toString()).get("_VIRN_EVENTID"));
      const headers = { ...request.headers };
      // The host sees the proxy's own request: the browser's origin headers name the proxy's port,
      // which a front would have passed on with its Host, so they go with the Host header.
      for (const name of ["host", "origin", "sec-fetch-site", "connection", "content-length", "keep-alive",
                          "transfer-encoding"]) delete headers[name];
      const response = await fetch(new URL(request.url, baseUrl), {
        method: request.method, headers, body: request.method === "POST" ? body : undefined, redirect: "manual",
      });
      const content = Buffer.from(await response.arrayBuffer());
      if (request.method === "POST") await released;
      // The body comes decoded, and every cookie line stays a line of its own.
      const out = { "set-cookie": response.headers.getSetCookie() };
      response.headers.forEach((value, name) => {
        if (!["content-encoding", "content-length", "transfer-encoding", "set-cookie"].includes(name)) out[name] = value;
      });
      answer.writeHead(response.status, out);
      answer.end(content);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    address: `http://127.0.0.1:${server.address().port}`, posts, release,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

test("countdown: at zero while the answer is slow it posts once, and the grid turns one page", async () => {
  const slow = await slowAnswers();
  try {
    const { page, problems, dialogs } = await openMain(`${slow.address}/quillet.so`);
    await page.clock.runFor(59000);
    await page.evaluate(() => {
      window.__virnOldPage = true;
    });
    // Nothing reaches into a page whose post is on its way, the clock's controls neither: from
    // here the clock runs in real time.
    const posted = page.waitForRequest((r) => r.method() === "POST");
    await page.clock.resume();
    await posted;
    // Four more ticks of the old page while its answer is held.
    await new Promise((resolve) => setTimeout(resolve, 4000));
    slow.release();
    await page.waitForFunction(() => !window.__virnOldPage && document.readyState === "complete");
    // The page shown answers the last post, so every post the old page made has been counted.
    assert.deepEqual(slow.posts, ["11:VIRN_Timer1:"]);
    assert.equal(await firstOrder(page), "1021");
    assert.deepEqual(dialogs, [["alert", "test"], ["alert", "hello"]]);
    assert.deepEqual(problems, []);
  } finally {
    await slow.close();
  }
});

const menuItem = (page, caption) => page.getByRole("menuitem", { name: caption, exact: true });

test("menu: hovering 檔案 opens it; 儲存 posts its event and the answer alerts click", async () => {
  const { page, problems, dialogs } = await openMain();
  const save = menuItem(page, "儲存");
  assert.equal(await save.isVisible(), false);
  await menuItem(page, "檔案").hover();
  await save.waitFor();
  assert.ok(await menuItem(page, "開啟").isVisible());

  // An item without a handler is no link: choosing it only closes the menu.
  await page.evaluate(() => {
    window.__samePage = true;
  });
  await menuItem(page, "開啟").click();
  await save.waitFor({ state: "hidden" });
  assert.equal(await page.evaluate(() => window.__samePage), true, "nothing posted");

  await menuItem(page, "檔案").hover();
  assert.equal(await postedEvent(page, () => save.click()), "14:VIRN_MainMenu1:N5");
  assert.deepEqual(dialogs, [["alert", "click"]]);
  assert.equal(await firstOrder(page), "1001", "the grid stays where it was");
  assert.deepEqual(problems, []);
});

test("menu: the keyboard opens and walks the menu, and Enter on 儲存 posts it", async () => {
  const { page, problems, dialogs } = await openMain();
  const focused = () => page.evaluate(() => document.activeElement.textContent.trim());
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "檔案", "the menu bar is the page's first stop of the Tab key");
  const steps = [
    ["ArrowRight", "編輯"], ["ArrowDown", "剪下"], ["ArrowDown", "貼上"], ["ArrowRight", "一般貼上"],
    ["ArrowDown", "選擇貼上"], ["Escape", "貼上"], ["Escape", "編輯"], ["ArrowRight", "視窗"],
    ["ArrowDown", "重疊"], ["ArrowRight", "開啟"], ["ArrowDown", "儲存"],
  ];
  for (const [key, caption] of steps) {
    await page.keyboard.press(key);
    assert.equal(await focused(), caption, `${key} to ${caption}`);
  }
  assert.ok(await menuItem(page, "儲存").isVisible());
  assert.equal(await postedEvent(page, () => page.keyboard.press("Enter")), "14:VIRN_MainMenu1:N5");
  assert.deepEqual(dialogs, [["alert", "click"]]);
  assert.deepEqual(problems, []);
});

test("tabs: 測試 shows the layout table for the grid, 資料 the grid again; pages open on the grid", async () => {
  const { page, problems } = await openMain();
  const shown = async () => [
    await page.locator("#VIRN_DBGrid1").isVisible(),
    await page.locator("#table1").isVisible(),
    await page.locator("#Menu_VIRN_DBGrid1").getAttribute("class"),
    await page.locator("#Menu_table1").getAttribute("class"),
  ];
  const onGrid = [true, false, "tabMenuUsed", "tabMenu"];
  const onTable = [false, true, "tabMenu", "tabMenuUsed"];
  assert.deepEqual(await shown(), onGrid);
  assert.equal(await page.locator("#VIRN_Button6").isVisible(), false, "the pager is on the other tab");
  await showTab(page, "測試");
  assert.deepEqual(await shown(), onTable);
  assert.ok(await page.locator("#VIRN_Button6").isVisible());
  await showTab(page, "資料");
  assert.deepEqual(await shown(), onGrid);

  await showTab(page, "測試");
  await posting(page, () => page.click("#VIRN_Button7"));
  assert.deepEqual(await shown(), onGrid);
  assert.deepEqual(problems, []);
});

test("calendar: its button opens it, a day fills the edit as yyyy/mm/dd; keys work in it", async () => {
  const { page, problems } = await openMain();
  await showTab(page, "測試");
  const calendar = page.getByRole("dialog");
  await page.click("#VIRN_Edit2_calendar");
  await calendar.waitFor();
  assert.equal(await calendar.locator(".calendar-title").textContent(), "2026年 十二月");
  const [popup, edit] = [await box(page, ".calendar:visible"), await box(page, "#VIRN_Edit2_calendar")];
  assert.ok(!overlaps(popup, edit), "beside its button");
  await calendar.getByRole("gridcell", { name: "15", exact: true }).click();
  assert.equal(await page.inputValue("#VIRN_Edit2"), "2026/12/15");
  assert.equal(await calendar.isVisible(), false, "a click on a day picks and closes");

  // VIRN_Edit3 holds no date, so the pop-up opens on today; Escape leaves it without writing.
  await page.focus("#VIRN_Edit3");
  await page.keyboard.press("Alt+ArrowDown");
  await calendar.waitFor();
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Escape");
  assert.equal(await calendar.isVisible(), false);
  assert.equal(await page.inputValue("#VIRN_Edit3"), "VIRN_Edit3");
  await page.keyboard.press("Alt+ArrowDown");
  for (const key of ["ArrowRight", "ArrowDown", "PageDown", "Enter"]) await page.keyboard.press(key);
  assert.equal(await page.inputValue("#VIRN_Edit3"), "2027/01/29", "a day right, a week down, a month on");
  assert.equal(await calendar.isVisible(), false);

  // The chosen dates are posted with the page and come back.
  await posting(page, () => page.click("#VIRN_Button7"));
  assert.deepEqual([await page.inputValue("#VIRN_Edit2"), await page.inputValue("#VIRN_Edit3")],
    ["2026/12/15", "2027/01/29"]);
  assert.deepEqual(problems, []);
});

// "< Prior" is disabled on the first page, and its hint shows all the same.
test("hints: VIRN_Button6, VIRN_Button3 and VIRN_Edit2 show theirs on hover, beside them", async () => {
  const { page, problems } = await openMain();
  await showTab(page, "測試");
  const hint = page.getByRole("tooltip");
  for (const [control, mark, text] of [
    ["#VIRN_Button6", "!", "移到下一頁"],
    ["#VIRN_Button3", "?", "移到上一頁"],
    ["#VIRN_Edit2", "?", "test ?"],
  ]) {
    await page.hover(control);
    assert.equal(await hint.isVisible(), false, "not before its delay");
    await page.clock.runFor(250);
    await hint.waitFor();
    const shown = [await hint.locator(".virn-hint-mark").textContent(),
      await hint.locator(".virn-hint-text").textContent()];
    assert.deepEqual(shown, [mark, text], control);
    assert.ok(!overlaps(await box(page, ".virn-hint"), await box(page, control)), `${control} stays free`);
    await page.mouse.move(5, 500);
    await hint.waitFor({ state: "hidden" });
  }
  assert.deepEqual(problems, []);
});
