// The example modules in chromium, met the way a user meets them: opened by their address, every
// visible control used, with no script error and no failed request on the way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, posting, sharedBrowser } from "./browser.mjs";

const browser = sharedBrowser();

async function openLayouts() {
  const opened = await openPage(browser.context, "/layouts.so");
  assert.equal(await opened.page.title(), "Layouts");
  return opened;
}

// Clicks a control that posts its page and waits for the answer to load.
const post = (target, selector) => posting(target, () => target.click(selector));

test("layouts: the generated form posts and shows its next state", async () => {
  const { page, problems } = await openLayouts();
  assert.equal(await page.locator('link[rel="HELP"]').getAttribute("title"), "Help", "the style definition's link");
  assert.match(await page.evaluate(() => String(layoutsSession)), /^\d+$/, "the SESSIONID macro");

  await page.fill("#NameEdit", "Ada <b>");
  await post(page, "#GreetButton");
  assert.equal((await page.locator("#Answer").textContent()).trim(), "Hello, Ada <b>!");
  assert.equal(await page.inputValue("#NameEdit"), "Ada <b>", "the posted value stays");
  assert.equal(await page.inputValue('input[name="_VIRN_FORMSUBMITCOUNT"]'), "2");

  // The table of names has a row of the layout table to itself; its row buttons post the form.
  assert.equal(await page.locator('table[cols="1"] > tbody > tr > td > table').count(), 1);
  await post(page, 'input[value="Greet 2"]');
  assert.equal((await page.locator("#Answer").textContent()).trim(), "Hello, Grace!");
  assert.equal(await page.inputValue("#NameEdit"), "Ada <b>", "the row button leaves the edit as it was");

  await post(page, "#PingButton");
  assert.equal((await page.locator("#Answer").textContent()).trim(), "Callback: ping", "the CALLBACK macro posts");
  assert.deepEqual(problems, []);
});

test("layouts: the frameset loads both bodies and a post in one frame reaches the other", async () => {
  const { page, problems } = await openLayouts();
  const session = (await page.inputValue('input[name="_VIRN_SESSIONID"]')).split(":")[0];
  await post(page, "#FramesButton");
  assert.equal(await page.title(), "Two frames");
  const menu = page.frame({ name: "MenuFrame" });
  const content = page.frame({ name: "ContentFrame" });
  await menu.waitForSelector("#RedButton");
  await content.waitForSelector("#Chosen");
  assert.match(menu.url(), new RegExp(`_VIRN_SESSIONID=${session}:MenuForm&_VIRN_FRAME=Frames&_VIRN_STAMP=`));
  assert.equal((await content.locator("#Chosen").textContent()).trim(), "Nothing chosen yet");

  const [request] = await Promise.all([
    page.waitForRequest((r) => r.method() === "POST"),
    content.waitForNavigation(),
    menu.click("#RedButton"),
  ]);
  const fields = new URLSearchParams(request.postData());
  assert.equal(fields.get("_VIRN_SESSIONID"), `${session}:MenuForm`);
  assert.equal(fields.get("_VIRN_EVENTID"), "2:RedButton:");
  assert.equal(request.frame().name(), "ContentFrame", "the menu form posts into the content frame");
  assert.equal((await content.locator("#Chosen").textContent()).trim(), "Red chosen", "answered into the other frame");
  assert.equal(await menu.locator("#RedButton").count(), 1, "the menu frame stays");

  await post(content, "#CountButton");
  assert.equal((await content.locator("#Count").textContent()).trim(), "1");
  assert.deepEqual(problems, []);
});

test("layouts: the autoload window opens with its page", async () => {
  const { page, problems } = await openLayouts();
  let popups = 0;
  page.on("popup", () => ++popups);
  const [popup] = await Promise.all([page.waitForEvent("popup"), post(page, "#WindowButton")]);
  await popup.waitForLoadState();
  assert.equal(await popup.title(), "Help");
  assert.equal((await popup.locator("#HelpText").textContent()).trim(), "This window was opened by an autoload.");

  // The window opens once: the next page of the form has no opening statement.
  await page.fill("#NameEdit", "Bo");
  await post(page, "#GreetButton");
  assert.equal(popups, 1, "the help window and no other");
  assert.deepEqual(problems, [], "on the page and in the window it opened");
});
