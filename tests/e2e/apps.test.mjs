// The demo applications in chromium: the field dictionary's AJAX button, and the orders demo's
// AJAX page. Every page opened here must raise no script error. (The console is not checked: the
// browser's own request for /favicon.ico, which the site does not have, logs a 404 there.)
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

// Opens a demo page and checks that its AJAX file loaded.
async function openDemo(target) {
  const opened = await openPage(browser.context, `${baseUrl}${target}`);
  assert.equal(await opened.page.evaluate(() => typeof ajaxSend), "function", "AjaxCtrl.js is loaded");
  return opened;
}

// A mark on the window that a reload would lose.
async function markDocument(page) {
  await page.evaluate(() => {
    window.__virnMark = true;
  });
}
async function sameDocument(page) {
  return page.evaluate(() => window.__virnMark === true);
}

test("vornek: the AJAX button shows the text box's content without a reload", async () => {
  const { page, pageErrors } = await openDemo("/vornek.so");
  const sessionField = await page.locator('input[name="_VIRN_SESSIONID"]').inputValue();
  assert.match(sessionField, /^\d+:HTML1$/);
  assert.equal(Number(sessionField.split(":")[0]) >>> 24, 88);

  const text = "欄位 名稱 <b>";
  await markDocument(page);
  await page.fill("#VIRN_Edit1", text);
  await page.click("#VIRN_Button3");
  await page.waitForFunction((t) => document.getElementById("VIRN_Button3").value.trim() === t, text);
  assert.equal(await sameDocument(page), true, "no reload");
  assert.deepEqual(pageErrors, []);
});

// The orders demo's AJAX page, reached as a browser would after its first page: the session is
// started through the browser context's own requests (sharing its cookies), so the test opens only
// the AJAX page itself.
async function openQuilletAjaxPage() {
  const first = await browser.context.request.get(`${baseUrl}/quillet.so`);
  const field = /name="_VIRN_SESSIONID" value="(-?\d+):VIRN_HTML2"/.exec(await first.text());
  assert.ok(field, "the first page names its session");
  return openDemo(`/quillet.so?_VIRN_SESSIONID=${field[1]}:VIRN_HTML1`);
}

test("quillet: leaving the edit box copies its Chinese text into the label without a reload", async () => {
  const { page, pageErrors } = await openQuilletAjaxPage();
  assert.equal((await page.locator("#VIRN_Label2").textContent()).trim(), "VIRN_Label2");
  await markDocument(page);
  const text = "資料 測試";
  await page.fill("#VIRN_Edit1", text);
  await page.locator("#VIRN_Edit1").blur();
  await page.waitForFunction((t) => document.getElementById("VIRN_Label2").textContent.trim() === t, text);
  assert.equal(await sameDocument(page), true, "no reload");
  assert.deepEqual(pageErrors, []);
});

test("quillet: VIRN_Button4 puts the server's date and time into the edit box", async () => {
  const { page, pageErrors } = await openQuilletAjaxPage();
  await markDocument(page);
  await page.click("#VIRN_Button4");
  await page.waitForFunction(() =>
    /^\d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}:\d{2}$/.test(document.getElementById("VIRN_Edit1").value.trim()));
  assert.equal(await sameDocument(page), true, "no reload");
  assert.deepEqual(pageErrors, []);
});
