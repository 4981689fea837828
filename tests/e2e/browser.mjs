// What the browser tests share: headless chromium (Debian's chromium, or $CHROMIUM) on a fresh
// profile, sandboxed unless the tests run as root; the demo databases; pages opened as a visitor
// opens them, with a record of everything that goes wrong on them; posts; quillet's sessions and
// tabs.
import assert from "node:assert/strict";
import { after, before } from "node:test";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export const baseUrl = process.env.VIRN_BASE_URL;
if (!baseUrl) throw new Error("VIRN_BASE_URL is not set: run the tests through tests/e2e/run.sh");
if (!/^http:\/\/127\.0\.0\.1:\d+$/.test(baseUrl)) throw new Error(`tests run only against 127.0.0.1, not ${baseUrl}`);

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

// A browser context on a fresh profile; close() also removes the profile.
async function openBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), "virn-e2e-"));
  const isRoot = process.getuid?.() === 0;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    chromiumSandbox: !isRoot,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Writes the demo databases when they are missing: a demo module opens its database when its
// first session starts.
export function seedDemos() {
  execFileSync("bash", [path.join(root, "scripts/seed.sh")], {
    cwd: root,
    env: { ...process.env, VIRN_BUILD_DIR: process.env.VIRN_BUILD_DIR || path.join(root, "build") },
    stdio: ["ignore", "ignore", "inherit"],
  });
}

// The browser a test file shares: started before the file's tests (after writing the demo
// databases when `seed` is true) and closed after them. Its `context` is there once tests run.
export function sharedBrowser({ seed = false } = {}) {
  const shared = {};
  before(async () => {
    if (seed) seedDemos();
    Object.assign(shared, await openBrowser());
  });
  after(async () => {
    await shared.close?.();
  });
  return shared;
}

// Opens target (a path on the host, or an address) in a new tab of context and records what goes
// wrong there and in the windows it opens, from before the first request: `problems` lists script
// errors, console errors, failed requests and answers of 400 or more (the browser's own request
// for /favicon.ico among them). Every dialog is recorded as [type, message] in `dialogs` and accepted, but
// a confirmation is dismissed while the visit's `answer` is false. `prepare(page)` runs before the
// page loads (to set its clock, say).
export async function openPage(context, target, { prepare } = {}) {
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const visit = { page, problems: [], dialogs: [], answer: true };
  const watch = (tab) => {
    tab.on("pageerror", (error) => visit.problems.push(`script error: ${error.message}`));
    tab.on("console", (message) => {
      // A resource that failed to load is recorded by its request.
      if (message.type() === "error" && !message.text().startsWith("Failed to load resource"))
        visit.problems.push(`console: ${message.text()}`);
    });
    tab.on("requestfailed", (request) =>
      visit.problems.push(`failed: ${request.url()} ${request.failure()?.errorText}`));
    tab.on("response", (response) => {
      if (response.status() >= 400)
        visit.problems.push(`${response.status()}: ${response.url()}`);
    });
    tab.on("dialog", async (dialog) => {
      visit.dialogs.push([dialog.type(), dialog.message()]);
      await (visit.answer || dialog.type() !== "confirm" ? dialog.accept() : dialog.dismiss());
    });
  };
  watch(page);
  page.on("popup", watch);
  if (prepare) await prepare(page);
  await page.goto(new URL(target, baseUrl).href);
  return visit;
}

// Does what `action` does on target (a page or a frame) and waits until the page it posts has
// loaded there. (A link to "#" also moves the old page before the post answers, so waiting for a
// navigation alone is not enough.)
export async function posting(target, action) {
  await target.evaluate(() => {
    window.__virnOldPage = true;
  });
  await action();
  await target.waitForFunction(() => !window.__virnOldPage && document.readyState === "complete");
}

// Starts a session of the orders demo as a first visit does, through context's own requests (so
// the session key lands among its cookies), and returns the session's number.
export async function startQuilletSession(context) {
  const first = await context.request.get(`${baseUrl}/quillet.so`);
  const field = /name="_VIRN_SESSIONID" value="(-?\d+):VIRN_HTML2"/.exec(await first.text());
  assert.ok(field, "the first page names its session");
  return field[1];
}

// Clicks the tab with that caption in the page's tab control, as a visitor does. quillet's main
// page opens on its first tab, "資料" (data), the grid; the second, "測試" (test), holds the layout
// table with the countdown, the pager, the memo and the date edits.
export async function showTab(page, caption) {
  await page.locator("#header").getByRole("link", { name: caption, exact: true }).click();
}

// The box of the first element that selector finds, in the window's coordinates.
export const box = (page, selector) => page.locator(selector).first().evaluate((el) => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
});
export function overlaps(a, b) {
  return Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
}
