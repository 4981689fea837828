// The orders demo in chromium as a careless or hostile user meets it: markers typed into the pages
// come back as typed, the confirmation button posts on OK, and two tabs of one browser keep their
// own sessions. No page opened here may raise a script error or fail a request. (The main page's
// edit, memo and buttons are on its second tab, "測試", which every page opens hidden.)
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, posting, sharedBrowser, showTab, startQuilletSession } from "./browser.mjs";

const browser = sharedBrowser({ seed: true });

const typed = '[!--TEMPLATE SESSIONID--!] [!--SERVERAPP--!] "quoted" [!--';

async function sessionField(page) {
  return page.locator('input[name="_VIRN_SESSIONID"]').inputValue();
}

// Posts the main page with its button "選了哪些", which a visitor finds on the second tab.
async function postMainPage(page) {
  await showTab(page, "測試");
  await posting(page, () => page.click("#VIRN_Button7"));
}

test("quillet: a marker typed into the main page comes back as typed, post after post", async () => {
  const { page, problems } = await openPage(browser.context, "/quillet.so");
  const id = await sessionField(page);
  await showTab(page, "測試");
  await page.fill("#VIRN_Edit2", typed);
  await page.fill('textarea[name="VIRN_Memo1"]', typed);
  // Posted by the pager's combo box: "選了哪些" would fill the memo with the checked orders.
  for (const pageNo of ["2", "3"]) {
    await showTab(page, "測試");
    await posting(page, () => page.selectOption("select[name=VIRN_ComboBox2]", pageNo));
    assert.equal(await sessionField(page), id, "the same session answers");
    assert.equal(await page.inputValue("#VIRN_Edit2"), typed);
    assert.equal((await page.inputValue('textarea[name="VIRN_Memo1"]')).replace(/\r?\n$/, ""), typed);
  }
  assert.doesNotMatch(await page.content(), /endmarker/);
  assert.deepEqual(problems, []);
});

test("quillet: a marker typed on the AJAX page reaches the label and survives the page's post", async () => {
  const session = await startQuilletSession(browser.context);
  const ajaxPage = `/quillet.so?_VIRN_SESSIONID=${session}:VIRN_HTML1`;
  const { page, problems } = await openPage(browser.context, ajaxPage);
  await page.fill("#VIRN_Edit1", typed);
  await page.locator("#VIRN_Edit1").blur();
  await page.waitForFunction((t) => document.getElementById("VIRN_Label2").textContent.trim() === t, typed);
  await posting(page, () => page.click("#VIRN_Button5"));
  assert.equal(await sessionField(page), `${session}:VIRN_HTML1`);
  assert.equal(await page.inputValue("#VIRN_Edit1"), typed);
  assert.deepEqual(problems, []);
});

test("quillet: the confirmation button asks its question and posts on OK", async () => {
  const { page, problems, dialogs } = await openPage(browser.context, "/quillet.so");
  const id = await sessionField(page);
  await showTab(page, "測試");
  await posting(page, () => page.click("#VIRN_Button6"));
  // The click reached the server's handler, which answers with two alerts.
  assert.deepEqual(dialogs, [["confirm", "確定要移到下一頁嗎?"], ["alert", "test"], ["alert", "hello"]]);
  assert.equal(await sessionField(page), id);
  assert.deepEqual(problems, []);
});

test("quillet: two tabs of one browser keep their own sessions", async () => {
  const one = await openPage(browser.context, "/quillet.so");
  const two = await openPage(browser.context, "/quillet.so");
  const first = await sessionField(one.page);
  const second = await sessionField(two.page);
  assert.notEqual(first, second);
  for (const [tab, id] of [[one, first], [two, second], [one, first]]) {
    await postMainPage(tab.page);
    assert.doesNotMatch(await tab.page.content(), /Session ID not Found/);
    assert.equal(await sessionField(tab.page), id);
  }
  assert.deepEqual([one.problems, two.problems], [[], []]);
});

test("confirm: a question with spaces and quotes is asked as written and posts only on OK", async () => {
  const visit = await openPage(browser.context, "/confirm.so");
  const { page, problems, dialogs } = visit;
  visit.answer = false;
  await page.click("#Button1");
  assert.equal((await page.locator("#Label1").textContent()).trim(), "waiting", "Cancel posts nothing");
  visit.answer = true;
  await posting(page, () => page.click("#Button1"));
  assert.equal((await page.locator("#Label1").textContent()).trim(), "moved");
  assert.deepEqual(dialogs, [
    ["confirm", 'Really "move" on?'],
    ["confirm", 'Really "move" on?'],
  ]);
  assert.deepEqual(problems, []);
});
