// The smallest example module, built inside the project: its page opens with the label and the
// button, and a click posts the page and shows the handler's new caption.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { baseUrl, openBrowser, openPage } from "./browser.mjs";

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

test("hello: the button posts the page and its handler changes the label", async () => {
  const { page, pageErrors } = await openPage(browser.context, `${baseUrl}/hello.so`);
  assert.equal(await page.locator("#Greeting").textContent(), "Nobody has been greeted yet.");
  for (const count of [1, 2]) {
    await Promise.all([page.waitForNavigation(), page.click("#Greet")]);
    assert.equal(await page.locator("#Greeting").textContent(), `Hello, world! (${count})`);
  }
  assert.deepEqual(pageErrors, []);
});
