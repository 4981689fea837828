// The orders demo in chromium as a careless or hostile user meets it: markers typed into the pages
// come back as typed, the confirmation button posts on OK, and two tabs of one browser keep their
// own sessions, a key cookie planted in the browser gives nobody the next session's key, and a
// page of another origin cannot post into a session. No page opened here may raise a script error
// or fail a request, the refused post aside. (The main page's edit, memo and buttons are on its
// second tab, "測試", which every page opens hidden.)
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { baseUrl, openPage, posting, sharedBrowser, showTab, startQuilletSession } from "./browser.mjs";

const browser = sharedBrowser({ seed: true });

const typed = '[!--TEMPLATE SESSIONID--!] [!--SERVERAPP--!] "quoted" [!--';

async function sessionField(page) {
  return page.locator('input[name="_VIRN_SESSIONID"]').inputValue();
}

const keyCookie = (id) => `_VIRN_SESSIONKEY_${id.split(":")[0]}`;
async function keyCookies(context) {
  return (await context.cookies(`${baseUrl}/quillet.so`)).filter((c) => c.name.startsWith("_VIRN_SESSIONKEY_"));
}

// Posts the main page with its button "選了哪些", which a visitor finds on the second tab.
async function postMainPage(page) {
  await showTab(page, "測試");
  await posting(page, () => page.click("#VIRN_Button7"));
}

test("quillet: a marker typed into the main page comes back as typed, post after post", async () => {
  const { page, problems } = await openPage(browser.context, "/quillet.so");
  const id = await sessionField(page);
  await showTab(page, "測試");
  await page.fill("#VIRN_Edit2", typed);
  await page.fill('textarea[name="VIRN_Memo1"]', typed);
  // Posted by the pager's combo box: "選了哪些" would fill the memo with the checked orders.
  for (const pageNo of ["2", "3"]) {
    await showTab(page, "測試");
    await posting(page, () => page.selectOption("select[name=VIRN_ComboBox2]", pageNo));
    assert.equal(await sessionField(page), id, "the same session answers");
    assert.equal(await page.inputValue("#VIRN_Edit2"), typed);
    assert.equal((await page.inputValue('textarea[name="VIRN_Memo1"]')).replace(/\r?\n$/, ""), typed);
  }
  assert.doesNotMatch(await page.content(), /endmarker/);
  assert.deepEqual(problems, []);
});

test("quillet: a marker typed on the AJAX page reaches the label and survives the page's post", async () => {
  const session = await startQuilletSession(browser.context);
  const ajaxPage = `/quillet.so?_VIRN_SESSIONID=${session}:VIRN_HTML1`;
  const { page, problems } = await openPage(browser.context, ajaxPage);
  await page.fill("#VIRN_Edit1", typed);
  await page.locator("#VIRN_Edit1").blur();
  await page.waitForFunction((t) => document.getElementById("VIRN_Label2").textContent.trim() === t, typed);
  await posting(page, () => page.click("#VIRN_Button5"));
  assert.equal(await sessionField(page), `${session}:VIRN_HTML1`);
  assert.equal(await page.inputValue("#VIRN_Edit1"), typed);
  assert.deepEqual(problems, []);
});

test("quillet: the confirmation button asks its question and posts on OK", async () => {
  const { page, problems, dialogs } = await openPage(browser.context, "/quillet.so");
  const id = await sessionField(page);
  await showTab(page, "測試");
  await posting(page, () => page.click("#VIRN_Button6"));
  // The click reached the server's handler, which answers with two alerts.
  assert.deepEqual(dialogs, [["confirm", "確定要移到下一頁嗎?"], ["alert", "test"], ["alert", "hello"]]);
  assert.equal(await sessionField(page), id);
  assert.deepEqual(problems, []);
});

test("quillet: two tabs of one browser keep their own sessions", async () => {
  const one = await openPage(browser.context, "/quillet.so");
  const two = await openPage(browser.context, "/quillet.so");
  const first = await sessionField(one.page);
  const second = await sessionField(two.page);
  assert.notEqual(first, second);
  for (const [tab, id] of [[one, first], [two, second], [one, first]]) {
    await postMainPage(tab.page);
    assert.doesNotMatch(await tab.page.content(), /Session ID not Found/);
    assert.equal(await sessionField(tab.page), id);
  }
  // Each session's key has a cookie of its own, HttpOnly and Strict.
  const names = (await keyCookies(browser.context)).map((c) => c.name);
  for (const id of [first, second]) assert.ok(names.includes(keyCookie(id)), `${keyCookie(id)} in ${names}`);
  for (const c of await keyCookies(browser.context)) assert.deepEqual([c.httpOnly, c.sameSite], [true, "Strict"]);
  assert.deepEqual([one.problems, two.problems], [[], []]);
});

test("quillet: a key cookie planted in the browser does not give away the next session's key", async () => {
  const now = await startQuilletSession(browser.context);
  const next = String(Number(now) + 1);
  const planted = "a".repeat(32);
  // As a page on another port of this host would set it: cookies do not tell ports apart. The one
  // for the whole host stays beside the session's own and is sent after it.
  await browser.context.addCookies([
    { name: keyCookie(next), value: planted, domain: "127.0.0.1", path: "/quillet.so", sameSite: "Strict" },
    { name: keyCookie(next), value: planted, domain: "127.0.0.1", path: "/", sameSite: "Strict" },
  ]);
  const { page, problems } = await openPage(browser.context, "/quillet.so");
  const id = await sessionField(page);
  assert.equal(id, `${next}:VIRN_HTML2`, "the planted name is the new session's");
  const mine = (await keyCookies(browser.context)).find((c) => c.name === keyCookie(id) && c.path === "/quillet.so");
  assert.match(mine.value, /^[0-9a-f]{32}$/);
  assert.notEqual(mine.value, planted, "the session's own key replaced the planted one");
  // Whoever planted the key cannot use it.
  const planter = await fetch(`${baseUrl}/quillet.so`, {
    method: "POST",
    headers: { Cookie: `${keyCookie(id)}=${planted}`, "Content-Type": "application/x-www-form-urlencoded" },
    body: `_VIRN_SESSIONID=${encodeURIComponent(id)}`,
  });
  assert.match(await planter.text(), /Session ID not Found/);
  await postMainPage(page);
  assert.equal(await sessionField(page), id, "the browser's own session goes on");
  assert.deepEqual(problems, []);
});

test("quillet: a page on another port cannot post into a session; the page's own posts still work", async () => {
  const { page, problems } = await openPage(browser.context, "/quillet.so");
  const id = await sessionField(page);
  await showTab(page, "測試");
  await page.fill('textarea[name="VIRN_Memo1"]', "written at home");
  await posting(page, () => page.selectOption("select[name=VIRN_ComboBox2]", "2"));
  const memo = async () => {
    const text = await (await browser.context.request.get(`${baseUrl}/quillet.so?_VIRN_SESSIONID=${id}`)).text();
    return /<TEXTAREA[^>]*name="?VIRN_Memo1"?[^>]*>\r?\n?([^<]*)<\/TEXTAREA>/i.exec(text)?.[1].trim();
  };
  assert.equal(await memo(), "written at home", "a post of the page's own origin is served");

  // Another port of the same host is another origin of the same site: the browser sends the
  // session's Strict cookie along, and only the origin check stands in the way.
  const attack = `<!doctype html><form method="post" action="${baseUrl}/quillet.so">
    <input name="_VIRN_SESSIONID" value="${id}"><textarea name="VIRN_Memo1">planted</textarea></form>
    <script>document.forms[0].submit()</script>`;
  const server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html" });
    response.end(attack);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    const evil = await browser.context.newPage();
    const refused = evil.waitForResponse((r) => r.url() === `${baseUrl}/quillet.so` && r.request().method() === "POST");
    await evil.goto(`http://127.0.0.1:${server.address().port}/`);
    const answer = await refused;
    assert.equal(answer.status(), 403);
    assert.match(await answer.text(), /another origin/);
    await evil.close();
  } finally {
    server.close();
  }
  assert.equal(await memo(), "written at home", "the refused post changed nothing");
  assert.deepEqual(problems, []);
});

test("confirm: a question with spaces and quotes is asked as written and posts only on OK", async () => {
  const visit = await openPage(browser.context, "/confirm.so");
  const { page, problems, dialogs } = visit;
  visit.answer = false;
  await page.click("#Button1");
  assert.equal((await page.locator("#Label1").textContent()).trim(), "waiting", "Cancel posts nothing");
  visit.answer = true;
  await posting(page, () => page.click("#Button1"));
  assert.equal((await page.locator("#Label1").textContent()).trim(), "moved");
  assert.deepEqual(dialogs, [
    ["confirm", 'Really "move" on?'],
    ["confirm", 'Really "move" on?'],
  ]);
  assert.deepEqual(problems, []);
});
