// The module that virn-new writes, as it comes: its page opens with "Hello, world", and Greet puts
// the typed name into the greeting, escaped, so typed markup shows as text. run.sh serves it as the
// build makes it inside the source tree; the install test runs this file against the installed host
// serving it built against the installed package.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, posting, sharedBrowser } from "./browser.mjs";

const browser = sharedBrowser();

test("scaffold: Greet puts the typed name into the label, as text", async () => {
  const { page, problems } = await openPage(browser.context, "/scaffolded.so");
  assert.equal(await page.locator("#Greeting").textContent(), "Hello, world");
  assert.equal(await page.locator("#Greet").inputValue(), "Greet");
  assert.equal(await page.locator("#NameEdit").inputValue(), "");

  const typed = `<b>Ada</b> & "Bob" <script>window.injected = 1</script>`;
  await page.fill("#NameEdit", typed);
  await posting(page, () => page.click("#Greet"));
  assert.equal(await page.locator("#Greeting").textContent(), `Hello, ${typed}!`);
  assert.equal(await page.locator("#Greeting b").count(), 0, "typed markup stays text");
  assert.equal(await page.evaluate(() => window.injected), undefined);
  // The session keeps the edit's text; a second greeting replaces the first.
  assert.equal(await page.locator("#NameEdit").inputValue(), typed);
  await page.fill("#NameEdit", "world");
  await posting(page, () => page.click("#Greet"));
  assert.equal(await page.locator("#Greeting").textContent(), "Hello, world!");
  assert.deepEqual(problems, []);
});
