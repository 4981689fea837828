// The orders demo in chromium as a careless or hostile user meets it: markers typed into the pages
// come back as typed, the confirmation button posts on OK, and two tabs of one browser keep their
// own sessions. Every page opened here must raise no script error.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { baseUrl, openBrowser, openPage } from "./browser.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

let browser;
before(async () => {
  // The modules open their databases when the first session starts; create them when missing.
  execFileSync("bash", [path.join(root, "scripts/seed.sh")], {
    cwd: root,
    env: { ...process.env, VIRN_BUILD_DIR: process.env.VIRN_BUILD_DIR || path.join(root, "build") },
    stdio: ["ignore", "ignore", "inherit"],
  });
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const typed = '[!--TEMPLATE SESSIONID--!] [!--SERVERAPP--!] "quoted" [!--';

async function sessionField(page) {
  return page.locator('input[name="_VIRN_SESSIONID"]').inputValue();
}

// The main page opens on the grid's tab; the edits, the memo and the pager are on the second one.
async function showControls(page) {
  await page.click("#Menu_table1 a");
}

// Submits the page's form with one of its buttons and waits for the page that answers.
async function submitWith(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

test("quillet: a marker typed into the main page comes back as typed, post after post", async () => {
  const { page, pageErrors } = await openPage(browser.context, `${baseUrl}/quillet.so`);
  const id = await sessionField(page);
  await showControls(page);
  await page.fill("#VIRN_Edit2", typed);
  await page.fill('textarea[name="VIRN_Memo1"]', typed);
  for (let post = 0; post < 2; post++) {
    await submitWith(page, "#VIRN_Button7");
    await showControls(page);
    assert.equal(await sessionField(page), id, "the same session answers");
    assert.equal(await page.inputValue("#VIRN_Edit2"), typed);
    assert.equal((await page.inputValue('textarea[name="VIRN_Memo1"]')).replace(/\r?\n$/, ""), typed);
  }
  assert.doesNotMatch(await page.content(), /endmarker/);
  await page.close();
  assert.deepEqual(pageErrors, []);
});

test("quillet: a marker typed on the AJAX page reaches the label and survives the page's post", async () => {
  const first = await browser.context.request.get(`${baseUrl}/quillet.so`);
  const field = /name="_VIRN_SESSIONID" value="(-?\d+):VIRN_HTML2"/.exec(await first.text());
  assert.ok(field, "the first page names its session");
  const { page, pageErrors } = await openPage(browser.context, `${baseUrl}/quillet.so?_VIRN_SESSIONID=${field[1]}:VIRN_HTML1`);
  await page.fill("#VIRN_Edit1", typed);
  await page.locator("#VIRN_Edit1").blur();
  await page.waitForFunction((t) => document.getElementById("VIRN_Label2").textContent.trim() === t, typed);
  await submitWith(page, "#VIRN_Button5");
  assert.equal(await sessionField(page), `${field[1]}:VIRN_HTML1`);
  assert.equal(await page.inputValue("#VIRN_Edit1"), typed);
  await page.close();
  assert.deepEqual(pageErrors, []);
});

test("quillet: the confirmation button asks its question and posts on OK", async () => {
  const { page, pageErrors } = await openPage(browser.context, `${baseUrl}/quillet.so`);
  const dialogs = [];
  page.on("dialog", async (dialog) => {
    dialogs.push([dialog.type(), dialog.message()]);
    await dialog.accept();
  });
  const id = await sessionField(page);
  await showControls(page);
  await submitWith(page, "#VIRN_Button6");
  assert.deepEqual(dialogs[0], ["confirm", "確定要移到下一頁嗎?"]);
  // The click reached the server's handler, which answers with two alerts.
  assert.equal(await sessionField(page), id);
  assert.match(await page.content(), /alert\("test"\);[\s\S]*alert\("hello"\);/);
  await page.close();
  assert.deepEqual(pageErrors, []);
});

test("quillet: two tabs of one browser keep their own sessions", async () => {
  const one = await openPage(browser.context, `${baseUrl}/quillet.so`);
  const two = await openPage(browser.context, `${baseUrl}/quillet.so`);
  const first = await sessionField(one.page);
  const second = await sessionField(two.page);
  assert.notEqual(first, second);
  for (const [tab, id] of [[one, first], [two, second], [one, first]]) {
    await showControls(tab.page);
    await submitWith(tab.page, "#VIRN_Button7");
    assert.doesNotMatch(await tab.page.content(), /Session ID not Found/);
    assert.equal(await sessionField(tab.page), id);
  }
  for (const tab of [one, two]) {
    await tab.page.close();
    assert.deepEqual(tab.pageErrors, []);
  }
});

test("confirm: a question with spaces and quotes is asked as written and posts only on OK", async () => {
  const { page, pageErrors } = await openPage(browser.context, `${baseUrl}/confirm.so`);
  const answers = ["dismiss", "accept"];
  const questions = [];
  page.on("dialog", async (dialog) => {
    questions.push([dialog.type(), dialog.message()]);
    await dialog[answers.shift()]();
  });
  await page.click("#Button1");
  assert.equal((await page.locator("#Label1").textContent()).trim(), "waiting", "Cancel posts nothing");
  await submitWith(page, "#Button1");
  assert.equal((await page.locator("#Label1").textContent()).trim(), "moved");
  assert.deepEqual(questions, [
    ["confirm", 'Really "move" on?'],
    ["confirm", 'Really "move" on?'],
  ]);
  await page.close();
  assert.deepEqual(pageErrors, []);
});
