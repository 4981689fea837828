// The demo applications in chromium: the field dictionary's AJAX button, and the orders demo's
// AJAX page. No page opened here may raise a script error or fail a request.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, sharedBrowser, startQuilletSession } from "./browser.mjs";

const browser = sharedBrowser({ seed: true });

// Opens a demo page and checks that its AJAX file loaded.
async function openDemo(target) {
  const opened = await openPage(browser.context, target);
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
  const { page, problems } = await openDemo("/vornek.so");
  const sessionField = await page.locator('input[name="_VIRN_SESSIONID"]').inputValue();
  assert.match(sessionField, /^\d+:HTML1$/);
  assert.equal(Number(sessionField.split(":")[0]) >>> 24, 88);

  const text = "欄位 名稱 <b>";
  await markDocument(page);
  await page.fill("#VIRN_Edit1", text);
  await page.click("#VIRN_Button3");
  await page.waitForFunction((t) => document.getElementById("VIRN_Button3").value.trim() === t, text);
  assert.equal(await sameDocument(page), true, "no reload");
  assert.deepEqual(problems, []);
});

// The orders demo's AJAX page, reached as a browser would after its first page.
async function openQuilletAjaxPage() {
  const session = await startQuilletSession(browser.context);
  return openDemo(`/quillet.so?_VIRN_SESSIONID=${session}:VIRN_HTML1`);
}

test("quillet: leaving the edit box copies its Chinese text into the label without a reload", async () => {
  const { page, problems } = await openQuilletAjaxPage();
  assert.equal((await page.locator("#VIRN_Label2").textContent()).trim(), "VIRN_Label2");
  await markDocument(page);
  const text = "資料 測試";
  await page.fill("#VIRN_Edit1", text);
  await page.locator("#VIRN_Edit1").blur();
  await page.waitForFunction((t) => document.getElementById("VIRN_Label2").textContent.trim() === t, text);
  assert.equal(await sameDocument(page), true, "no reload");
  assert.deepEqual(problems, []);
});

test("quillet: VIRN_Button4 puts the server's date and time into the edit box", async () => {
  const { page, problems } = await openQuilletAjaxPage();
  await markDocument(page);
  await page.click("#VIRN_Button4");
  await page.waitForFunction(() =>
    /^\d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}:\d{2}$/.test(document.getElementById("VIRN_Edit1").value.trim()));
  assert.equal(await sameDocument(page), true, "no reload");
  assert.deepEqual(problems, []);
});
