// The widgets example in chromium: its picture loads at the size measured from the file, and a
// click on each hot spot, or beside them, reaches the matching handler on the server.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, posting, sharedBrowser } from "./browser.mjs";

const browser = sharedBrowser();

test("widgets: each hot spot of the picture reaches its handler", async () => {
  const { page, problems } = await openPage(browser.context, "/widgets.so");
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
    await posting(page, () => picture.click({ position: { x, y } }));
    assert.equal((await page.locator("#Result").textContent()).trim(), expected, `click at ${x}, ${y}`);
  }
  assert.deepEqual(problems, []);
});
