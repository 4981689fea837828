// The smallest example module, built inside the project: its page opens with the label and the
// button, and a click posts the page and shows the handler's new caption.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, posting, sharedBrowser } from "./browser.mjs";

const browser = sharedBrowser();

test("hello: the button posts the page and its handler changes the label", async () => {
  const { page, problems } = await openPage(browser.context, "/hello.so");
  assert.equal(await page.locator("#Greeting").textContent(), "Nobody has been greeted yet.");
  for (const count of [1, 2]) {
    await posting(page, () => page.click("#Greet"));
    assert.equal(await page.locator("#Greeting").textContent(), `Hello, world! (${count})`);
  }
  assert.deepEqual(problems, []);
});
