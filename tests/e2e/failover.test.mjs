// A site lost under its visitors, in chromium: deploy/start.sh's three sites behind nginx with the
// shared PostgreSQL session store. A visitor sorts, moves to page 2 and writes a memo; a second one
// works on another site. The first one's site is killed (-9) and the browser, keeping its cookies,
// opens its session's address again: another site answers with the same page, sort and memo, and
// Next goes on; the second visitor's session is untouched. No page may raise a script error or
// fail a request.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openPage, posting, sharedBrowser, showTab } from "./browser.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const work = mkdtempSync(path.join(tmpdir(), "virn-failover-"));
const env = {
  ...process.env,
  VIRN_DEPLOY_DIR: path.join(work, "deploy"),
  VIRN_DEPLOY_LISTEN: `127.0.0.1:${execFileSync(path.join(root, "scripts/free-port.sh"), { encoding: "utf8" }).trim()}`,
  VIRN_DEPLOY_SITES: "3",
};
const front = `http://${env.VIRN_DEPLOY_LISTEN}`;
const browser = sharedBrowser();
before(() => execFileSync(path.join(root, "deploy/start.sh"), { env, stdio: ["ignore", "ignore", "inherit"] }));
after(() => {
  execFileSync(path.join(root, "deploy/stop.sh"), { env, stdio: ["ignore", "ignore", "inherit"] });
  rmSync(work, { recursive: true, force: true });
});

const firstOrder = (page) => page.$$eval("#VIRN_DBGrid1 tr", (rows) => rows[1].cells[3].textContent.trim());
const sessionField = (page) => page.inputValue("input[name=_VIRN_SESSIONID]");
const siteOf = (page) => /\/site([1-3])\/quillet\.so/.exec(page.url())[1];

// A first visit through the front, sorted descending by order number, on page 2, with that memo.
async function workedVisit(memo) {
  const visit = await openPage(browser.context, `${front}/quillet.so`);
  const { page } = visit;
  const title = page.locator("#VIRN_DBGrid1 tr").first().locator("td").nth(3);
  await posting(page, () => title.locator("a").click());
  await posting(page, () => title.locator("a").click());
  await showTab(page, "測試");
  await page.fill("textarea[name=VIRN_Memo1]", memo);
  await posting(page, () => page.click("#VIRN_Button6"));
  assert.equal(await firstOrder(page), "1980");
  return visit;
}

// The page a session's address shows when the browser opens it again.
async function reopened(site, field) {
  return openPage(browser.context, `${front}/site${site}/quillet.so?_VIRN_SESSIONID=${encodeURIComponent(field)}`);
}

async function assertKept(visit, memo, order) {
  const { page } = visit;
  assert.equal(await firstOrder(page), order);
  const arrow = page.locator("#VIRN_DBGrid1 tr").first().locator("td").nth(3).locator("img");
  assert.equal(await arrow.getAttribute("src"), "img/desc.gif");
  await showTab(page, "測試");
  assert.equal((await page.locator("textarea[name=VIRN_Memo1]").inputValue()).trim(), memo);
}

test("a killed site's visitor goes on at another site with its page, sort and memo", async () => {
  const lost = await workedVisit("the lost site's visitor");
  const lostSite = siteOf(lost.page);
  const lostField = await sessionField(lost.page);
  // First visits take turns: the next one lands elsewhere.
  let other = await workedVisit("another site's visitor");
  while (siteOf(other.page) === lostSite) other = await workedVisit("another site's visitor");
  const otherSite = siteOf(other.page);
  const otherField = await sessionField(other.page);
  assert.deepEqual([...lost.problems, ...other.problems], []);
  await lost.page.close();
  await other.page.close();

  await new Promise((resolve) => setTimeout(resolve, 1500));
  const state = readFileSync(path.join(env.VIRN_DEPLOY_DIR, "state"), "utf8");
  const pid = new RegExp(`^site ${lostSite} (\\d+) `, "m").exec(state)[1];
  process.kill(Number(pid), "SIGKILL");

  const again = await reopened(lostSite, lostField);
  assert.equal(await sessionField(again.page), lostField, "the identifier keeps its site number");
  await assertKept(again, "the lost site's visitor", "1980");
  await posting(again.page, () => again.page.click("#VIRN_Button6"));
  assert.equal(await firstOrder(again.page), "1960");
  assert.deepEqual(again.problems, []);

  const untouched = await reopened(otherSite, otherField);
  await assertKept(untouched, "another site's visitor", "1980");
  assert.deepEqual(untouched.problems, []);
});
