// Sessions that outlive their host, in chromium: a host of its own with a file session store is
// stopped (SIGTERM) and started again while the browser keeps its cookies, and the visitor's page
// comes back as it was left. No page may raise a script error or fail a request.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openPage, posting, sharedBrowser, showTab } from "./browser.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const build = process.env.VIRN_BUILD_DIR || path.join(root, "build");
const browser = sharedBrowser({ seed: true });
const work = mkdtempSync(path.join(tmpdir(), "virn-kept-"));
after(() => rmSync(work, { recursive: true, force: true }));

// A host with both demos and the store in work/store; resolves to { url, stop }.
function startHost() {
  const host = spawn(
    path.join(build, "host/virn-host"),
    ["--listen", "127.0.0.1:0", "--web", path.join(root, "web"),
     "--module", path.join(build, "apps/quillet/quillet.so"), "--module", path.join(build, "apps/vornek/vornek.so")],
    { env: { ...process.env, VIRN_SESSION_STORE: `file:${path.join(work, "store")}` }, stdio: ["ignore", "pipe", "inherit"] },
  );
  const exited = new Promise((resolve) => host.on("exit", resolve));
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("virn-host did not start")), 10000);
    host.stdout.on("data", (data) => {
      out += data;
      const address = /listening on (\S+)/.exec(out);
      if (!address) return;
      clearTimeout(timer);
      resolve({
        url: `http://${address[1]}`,
        async stop() {
          host.kill("SIGTERM");
          assert.equal(await exited, 0);
        },
      });
    });
  });
}

const columnTexts = (page, column) =>
  page.$$eval("#VIRN_DBGrid1 tr", (rows, c) => rows.slice(1).map((row) => row.cells[c].textContent.trim()), column);
const ordersColumn = 3;

test("quillet: sort, page, memo and date come back after the host restarts, and Next goes on", async () => {
  let host = await startHost();
  try {
    const first = await openPage(browser.context, `${host.url}/quillet.so`);
    const { page } = first;
    const title = page.locator("#VIRN_DBGrid1 tr").first().locator("td").nth(ordersColumn);
    await posting(page, () => title.locator("a").click());
    await posting(page, () => title.locator("a").click());
    assert.equal((await columnTexts(page, ordersColumn))[0], "2000");
    await showTab(page, "測試");
    await posting(page, () => page.click("#VIRN_Button6"));
    assert.equal((await columnTexts(page, ordersColumn))[0], "1980");
    const boxes = page.locator("#VIRN_DBGrid1 input[type=checkbox]");
    await boxes.nth(1).check();
    await boxes.nth(3).check();
    await showTab(page, "測試");
    await page.fill("#VIRN_Edit2", "2024/05/06");
    await posting(page, () => page.click("#VIRN_Button7"));
    const memo = await page.locator("textarea[name=VIRN_Memo1]").inputValue();
    assert.equal(memo, "1979\n1977\n");
    const id = await page.inputValue("input[name=_VIRN_SESSIONID]");
    assert.deepEqual(first.problems, []);
    await page.close();

    await host.stop();
    host = await startHost();
    const again = await openPage(browser.context, `${host.url}/quillet.so?_VIRN_SESSIONID=${encodeURIComponent(id)}`);
    const back = again.page;
    assert.equal(await back.inputValue("input[name=_VIRN_SESSIONID]"), id);
    assert.equal((await columnTexts(back, ordersColumn))[0], "1980");
    const arrow = back.locator("#VIRN_DBGrid1 tr").first().locator("td").nth(ordersColumn).locator("img");
    assert.equal(await arrow.getAttribute("src"), "img/desc.gif");
    await showTab(back, "測試");
    assert.equal(await back.locator("textarea[name=VIRN_Memo1]").inputValue(), memo);
    assert.equal(await back.inputValue("#VIRN_Edit2"), "2024/05/06");
    await posting(back, () => back.click("#VIRN_Button6"));
    assert.equal((await columnTexts(back, ordersColumn))[0], "1960");
    assert.deepEqual(again.problems, []);
  } finally {
    await host.stop();
  }
});

test("vornek: the visitor's session and its grid page survive a restart", async () => {
  let host = await startHost();
  try {
    const first = await openPage(browser.context, `${host.url}/vornek.so`);
    await posting(first.page, () => first.page.click("#VIRN_Button2"));
    const fields = await columnTexts(first.page, 4);
    assert.equal(fields.length, 16);
    const id = await first.page.inputValue("input[name=_VIRN_SESSIONID]");
    assert.deepEqual(first.problems, []);

    await host.stop();
    host = await startHost();
    const again = await openPage(browser.context, `${host.url}/vornek.so?_VIRN_SESSIONID=${encodeURIComponent(id)}`);
    assert.equal(await again.page.inputValue("input[name=_VIRN_SESSIONID]"), id);
    assert.deepEqual(await columnTexts(again.page, 4), fields);
    assert.equal(await again.page.locator("#VIRN_Button2").isDisabled(), true, "still on the last page");
    assert.deepEqual(again.problems, []);
  } finally {
    await host.stop();
  }
});
