// AjaxCtrl.js on a static page: values of every control kind, AJAX replies shown as text, and
// failed calls that leave the page alone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { baseUrl, openPage, sharedBrowser } from "./browser.mjs";

const browser = sharedBrowser();

async function fixture() {
  return openPage(browser.context, "/ajaxctrl.html");
}

test("gf_GetValue returns what a post would send, gf_SetValue shows a value, for every control kind", async () => {
  const { page, problems } = await fixture();
  const initial = await page.evaluate(() =>
    ["Edit1", "Pass1", "Memo1", "Combo1", "Check1", "G", "Btn1", "Label1", "nothing"].map((n) => gf_GetValue(n)));
  assert.deepEqual(initial, ["first", "", "line one\r\n", "2", "", "R1", "Press", "label text", ""]);

  const cases = [
    { name: "Edit1", set: "typed <b>", get: "typed <b>" },
    { name: "Pass1", set: "secret", get: "secret" },
    { name: "Memo1", set: "a\nb", get: "a\r\nb" },
    { name: "Combo1", set: "1", get: "1" },
    { name: "Combo1", set: "plain", get: "plain" },
    { name: "Combo1", set: "missing", get: "" },
    { name: "Check1", set: "Check1", get: "Check1" },
    { name: "Check1", set: "", get: "" },
    { name: "G", set: "R2", get: "R2" },
    { name: "Btn1", set: "Pressed", get: "Pressed" },
    { name: "Label1", set: "<i>new</i>", get: "<i>new</i>" },
  ];
  for (const c of cases) {
    const got = await page.evaluate(({ name, set }) => {
      gf_SetValue(name, set);
      return gf_GetValue(name);
    }, c);
    assert.equal(got, c.get, `${c.name} set to ${JSON.stringify(c.set)}`);
  }
  assert.equal(await page.evaluate(() => document.getElementById("R1").checked), false);
  assert.equal(await page.locator("#Label1 i").count(), 0, "a label's text is text, not markup");
  assert.deepEqual(problems, []);
});

test("ajaxSend shows the UTF-8 reply as text and never runs it", async () => {
  const { page, problems } = await fixture();
  const payload = '<img src="nowhere.gif" onerror="window.__ran = 1">資料';
  await page.evaluate((p) => ajaxSend("/echo.so?x=" + encodeURIComponent(p), "out"), payload);
  const shown = await page.locator("#out").textContent();
  assert.match(shown, /^SCRIPT \/echo\.so\r?\n/);
  assert.ok(shown.includes("FIELD x=" + payload), shown);
  assert.equal(await page.locator("#out img").count(), 0);
  assert.equal(await page.evaluate(() => window.__ran), undefined);

  await page.evaluate(() => ajaxSend("/echo.so?big=3", "Edit1"));
  assert.equal(await page.evaluate(() => gf_GetValue("Edit1")), "xxx");
  assert.deepEqual(problems, []);
});

test("a failed call leaves the page as it was and reports on the console", async () => {
  const { page, problems } = await fixture();
  const before = await page.content();
  await page.evaluate(() => ajaxSend("/echo.so?status=500", "keep"));
  await page.evaluate(() => ajaxSend("http://127.0.0.1:1/unreachable", "keep"));
  assert.equal(await page.locator("#keep").textContent(), "unchanged");
  assert.equal(await page.content(), before);
  // Both calls are reported on the console, and nothing but the two calls goes wrong.
  const reports = problems.filter((p) => p.startsWith("console: ajaxSend "));
  assert.equal(reports.length, 2, problems.join("\n"));
  const calls = [`${baseUrl}/echo.so?status=500`, "http://127.0.0.1:1/unreachable"];
  const expected = (p) => reports.includes(p) || calls.some((url) => p.includes(url));
  assert.ok(problems.every(expected), problems.join("\n"));
});
