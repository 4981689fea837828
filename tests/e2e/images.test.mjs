// The widgets example in chromium: its picture loads at the size measured from the file, and a
// click on each hot spot, or beside them, reaches the matching handler on the server.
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

test("widgets: each hot spot of the picture reaches its handler", async () => {
  // Watched from before the first page loads, so the picture's own request counts too.
  const failed = [];
  browser.context.on("requestfailed", (request) => failed.push(request.url()));
  browser.context.on("response", (response) => {
    if (response.status() >= 400 && !response.url().endsWith("/favicon.ico")) failed.push(response.url());
  });
  const { page, pageErrors } = await openPage(browser.context, `${baseUrl}/widgets.so`);

  const picture = page.locator("#Compass");
  const size = await picture.evaluate((input) => [input.width, input.height]);
  assert.deepEqual(size, [240, 120], "WIDTH and HEIGHT come from the PNG header");
  const loaded = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const probe = new Image();
        probe.onload = () => resolve([probe.naturalWidth, probe.naturalHeight]);
        probe.onerror = () => resolve(null);
        probe.src = document.getElementById("Compass").src;
      }),
  );
  assert.deepEqual(loaded, [240, 120], "the picture is served");
  assert.equal((await page.locator("#Result").textContent()).trim(), "Nothing clicked yet");

  for (const [x, y, expected] of [
    [40, 60, "West hot spot clicked"],
    [200, 20, "East hot spot clicked"],
    [120, 30, "No hot spot at 120, 30"],
    [99, 119, "West hot spot clicked"],
  ]) {
    await Promise.all([page.waitForNavigation(), picture.click({ position: { x, y } })]);
    assert.equal((await page.locator("#Result").textContent()).trim(), expected, `click at ${x}, ${y}`);
  }
  assert.deepEqual(failed, []);
  assert.deepEqual(pageErrors, []);
});
