// The widgets example in chromium: its picture loads at the size measured from the file, a click
// on each hot spot, or beside them, reaches the matching handler on the server, and each route
// row's button reaches the table's row handler with its row, the two controls' posts apart.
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

test("widgets: each row button of the routes table reaches its handler with its row", async () => {
  const { page, problems } = await openPage(browser.context, "/widgets.so");
  const chosen = async () => (await page.locator("#Chosen").textContent()).trim();
  const result = async () => (await page.locator("#Result").textContent()).trim();

  // A row button's cell shows the button's caption; the heading row's first cell is blank.
  const rows = await page
    .locator("table tr")
    .evaluateAll((trs) =>
      trs.map((tr) => [...tr.cells].map((td) => td.querySelector("input")?.value ?? td.textContent.trim())),
    );
  assert.deepEqual(rows, [
    ["", "Route", "Heading"],
    ["Take 1", "Coast road", "West"],
    ["Take 2", "Hill pass", "East"],
    ["Take 3", "River path", "North"],
  ]);
  assert.equal(await chosen(), "No route taken yet");

  // Row clicks and a hot-spot click in between: each post reports its own control only.
  for (const [row, expected] of [
    [2, "Row 2: Hill pass, heading East"],
    [1, "Row 1: Coast road, heading West"],
  ]) {
    let request;
    await posting(page, async () => {
      [request] = await Promise.all([
        page.waitForRequest((r) => r.method() === "POST"),
        page.getByRole("button", { name: `Take ${row}` }).click(),
      ]);
    });
    assert.equal(new URLSearchParams(request.postData()).get(`_VIRN_Routes__ROW_${row}`), `Take ${row}`);
    assert.equal(await chosen(), expected);
    assert.equal(await result(), "Nothing clicked yet", "no hot spot was hit");
  }
  await posting(page, () => page.locator("#Compass").click({ position: { x: 200, y: 20 } }));
  assert.equal(await result(), "East hot spot clicked");
  assert.equal(await chosen(), "Row 1: Coast road, heading West", "the picture's post takes no route");
  await posting(page, () => page.getByRole("button", { name: "Take 3" }).click());
  assert.equal(await chosen(), "Row 3: River path, heading North");
  assert.equal(await result(), "East hot spot clicked");

  assert.deepEqual(problems, []);
});
