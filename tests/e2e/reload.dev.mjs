// Dev mode, run by tests/install/run.sh on the scaffold built against the installed package and
// served with --dev: once the button's caption is changed in the page's description and the module
// rebuilt, the open page shows the new caption by itself, and its label and edit box hold what they
// held, the text typed after the last post included. VIRN_DEV_DESCRIPTION names the scaffold's
// NAME.vdf, VIRN_DEV_BUILD its build folder, VIRN_DEV_STORE the folder of the host's dev store.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { openPage, posting, sharedBrowser } from "./browser.mjs";

const description = process.env.VIRN_DEV_DESCRIPTION;
const build = process.env.VIRN_DEV_BUILD;
const store = process.env.VIRN_DEV_STORE;

// Waits until the store holds a written snapshot. The store compares a session with a page it
// builds once, at its first write, from the description as it is then: an edit must come after
// that, as it does when a developer edits while looking at the page.
async function snapshotWritten() {
  for (let i = 0; i < 100; i++) {
    if (readdirSync(store).some((name) => name.endsWith(".snap") && statSync(path.join(store, name)).size > 0)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`no snapshot was written to ${store}`);
}
const browser = sharedBrowser();

test("dev mode: a rebuild reloads the open page in its new layout, keeping what it held", async () => {
  assert.ok(description && build && store, "VIRN_DEV_DESCRIPTION, VIRN_DEV_BUILD and VIRN_DEV_STORE are set");
  const { page, problems } = await openPage(browser.context, "/scaffolded.so");
  assert.equal(await page.locator("#Greet").inputValue(), "Greet");
  await page.fill("#NameEdit", "Ada");
  await posting(page, () => page.click("#Greet"));
  assert.equal(await page.locator("#Greeting").textContent(), "Hello, Ada!");
  await page.fill("#NameEdit", "Ada Lovelace");
  await snapshotWritten();

  await page.evaluate(() => {
    window.__virnOldPage = true;
  });
  const text = readFileSync(description, "utf8");
  const changed = text.replace("Caption = 'Greet'", "Caption = 'Say hello'");
  assert.notEqual(changed, text, "the description names the button's caption");
  writeFileSync(description, changed);
  execFileSync("cmake", ["--build", build], { stdio: ["ignore", "ignore", "inherit"] });
  await page.waitForFunction(
    () => !window.__virnOldPage && document.readyState === "complete" &&
      document.querySelector("#Greet")?.value === "Say hello",
    null, { timeout: 30000 }).catch(async (error) => {
    assert.fail(`${error.message}; the page shows: ${await page.content()}`);
  });
  assert.equal(await page.locator("#Greeting").textContent(), "Hello, Ada!");
  assert.equal(await page.locator("#NameEdit").inputValue(), "Ada Lovelace");
  // The page reloaded once and stays: its next click is served as usual.
  await posting(page, () => page.click("#Greet"));
  assert.equal(await page.locator("#Greeting").textContent(), "Hello, Ada Lovelace!");
  // Leaving a page cuts its event stream off, which the browser reports as an aborted request.
  assert.deepEqual(problems.filter((problem) => !/\/_virn\/dev\/events net::ERR_ABORTED$/.test(problem)), []);
});
