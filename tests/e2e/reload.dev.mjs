// Dev mode, run by tests/install/run.sh on the scaffold built against the installed package and
// served with --dev: once the button's caption is changed in the page's description and the module
// rebuilt, the open page shows the new caption by itself, and its label and edit box hold what they
// held, the text typed after the last post included. VIRN_DEV_DESCRIPTION names the scaffold's
// NAME.vdf, VIRN_DEV_BUILD its build folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { openPage, posting, sharedBrowser } from "./browser.mjs";

const description = process.env.VIRN_DEV_DESCRIPTION;
const build = process.env.VIRN_DEV_BUILD;
const browser = sharedBrowser();

test("dev mode: a rebuild reloads the open page in its new layout, keeping what it held", async () => {
  assert.ok(description && build, "VIRN_DEV_DESCRIPTION and VIRN_DEV_BUILD name the scaffold");
  const { page, problems } = await openPage(browser.context, "/scaffolded.so");
  assert.equal(await page.locator("#Greet").inputValue(), "Greet");
  await page.fill("#NameEdit", "Ada");
  await posting(page, () => page.click("#Greet"));
  assert.equal(await page.locator("#Greeting").textContent(), "Hello, Ada!");
  await page.fill("#NameEdit", "Ada Lovelace");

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
    null, { timeout: 30000 });
  assert.equal(await page.locator("#Greeting").textContent(), "Hello, Ada!");
  assert.equal(await page.locator("#NameEdit").inputValue(), "Ada Lovelace");
  // The page reloaded once and stays: its next click is served as usual.
  await posting(page, () => page.click("#Greet"));
  assert.equal(await page.locator("#Greeting").textContent(), "Hello, Ada Lovelace!");
  assert.deepEqual(problems, []);
});
