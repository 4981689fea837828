// The data grids of both demos in chromium, used as a visitor uses them: paging with the buttons
// and the combo box, sorting by a title (orders), selecting rows into the memo (orders) and moving
// the grid by a click on a cell. No page may raise a script error or fail a request. On the orders
// page the pager, the memo and its button are on the second tab, "測試", which a visitor clicks
// first; every page the server sends opens on the first tab, the grid.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, posting, sharedBrowser, showTab } from "./browser.mjs";

const browser = sharedBrowser({ seed: true });

const open = (target) => openPage(browser.context, target);

// The texts of one column's data cells, in row order (column counts from 0).
async function columnTexts(page, column) {
  return page.$$eval(
    "#VIRN_DBGrid1 tr",
    (rows, c) => rows.slice(1).map((row) => row.cells[c].textContent.trim()),
    column,
  );
}

const ordersColumn = 3;  // OrderNo, the column with the cell links

test("quillet: the orders grid pages with Next, Prior and the combo box", async () => {
  const visit = await open("/quillet.so");
  const { page, problems, dialogs } = visit;
  const orders = await columnTexts(page, ordersColumn);
  assert.equal(orders.length, 20);
  assert.equal(orders[0], "1001");
  assert.equal(await page.locator("#VIRN_DBGrid1 tr").first().locator("td").count(), 24);
  assert.equal(await page.locator("select[name=VIRN_ComboBox2] option").count(), 50);
  assert.equal(await page.locator("#VIRN_Button3").isDisabled(), true, "no page before the first");

  // Next asks first; Cancel posts nothing.
  await showTab(page, "測試");
  visit.answer = false;
  await page.click("#VIRN_Button6");
  assert.deepEqual(dialogs, [["confirm", "確定要移到下一頁嗎?"]]);
  assert.equal((await columnTexts(page, ordersColumn))[0], "1001");
  assert.deepEqual(problems, []);
});

test("quillet: Next on OK alerts test and hello and shows the next 20 orders", async () => {
  const { page, problems, dialogs } = await open("/quillet.so");
  await showTab(page, "測試");
  await posting(page, () => page.click("#VIRN_Button6"));
  assert.deepEqual(dialogs, [["confirm", "確定要移到下一頁嗎?"], ["alert", "test"], ["alert", "hello"]]);
  assert.equal((await columnTexts(page, ordersColumn))[0], "1021");
  assert.equal(await page.locator("select[name=VIRN_ComboBox2]").inputValue(), "2");
  assert.equal(await page.locator("#VIRN_Button3").isDisabled(), false);

  await showTab(page, "測試");
  await posting(page, () => page.click("#VIRN_Button3"));
  assert.equal((await columnTexts(page, ordersColumn))[0], "1001");

  await showTab(page, "測試");
  await posting(page, () => page.selectOption("select[name=VIRN_ComboBox2]", "5"));
  assert.equal((await columnTexts(page, ordersColumn))[0], "1081");
  assert.equal(await page.locator("select[name=VIRN_ComboBox2]").inputValue(), "5");
  assert.deepEqual(problems, []);
});

test("quillet: a title click sorts ascending, then descending, with the arrow in the title", async () => {
  const { page, problems } = await open("/quillet.so");
  const title = page.locator("#VIRN_DBGrid1 tr").first().locator("td").nth(ordersColumn);
  await posting(page, () => title.locator("a").click());
  assert.equal((await columnTexts(page, ordersColumn))[0], "1001");
  assert.equal(await title.locator("img").getAttribute("src"), "img/asc.gif");

  await posting(page, () => title.locator("a").click());
  const orders = await columnTexts(page, ordersColumn);
  assert.deepEqual(orders.slice(0, 3), ["2000", "1999", "1998"]);
  const arrow = title.locator("img");
  assert.equal(await arrow.getAttribute("src"), "img/desc.gif");
  assert.equal(await arrow.evaluate((img) => img.complete && img.naturalWidth), 9, "the arrow image loads");
  assert.equal(await page.locator("select[name=VIRN_ComboBox2]").inputValue(), "1");
  assert.deepEqual(problems, []);
});

test("quillet: checked orders reach the memo, and a click on an order number starts the page there", async () => {
  const { page, problems } = await open("/quillet.so");
  const orders = await columnTexts(page, ordersColumn);
  const boxes = page.locator("#VIRN_DBGrid1 input[type=checkbox]");
  await boxes.nth(1).check();
  await boxes.nth(4).check();
  await boxes.nth(6).check();
  await boxes.nth(4).uncheck();
  await showTab(page, "測試");
  await posting(page, () => page.click("#VIRN_Button7"));
  await showTab(page, "測試");
  assert.equal(await page.locator("textarea[name=VIRN_Memo1]").inputValue(), `${orders[1]}\n${orders[6]}\n`);
  assert.equal(await page.locator("#VIRN_DBGrid1 input[type=checkbox]:checked").count(), 0);

  await showTab(page, "資料");
  await posting(page, () => page.locator("#VIRN_DBGrid1 tr").nth(8).locator("td").nth(ordersColumn).locator("a").click());
  assert.equal((await columnTexts(page, ordersColumn))[0], orders[7]);
  assert.deepEqual(problems, []);
});

test("quillet: unchecking a row takes its own key out of the list, not one that begins like it", async () => {
  const { page, problems } = await open("/quillet.so");
  // The page's own script function, on a list field and check boxes of its own.
  const lists = await page.evaluate(() => {
    const field = { value: "" };
    const change = (key, checked) => {
      DBGridCheckBoxChange(field, { checked }, key);
      return field.value;
    };
    return [
      change("12", true), change("1", true), change("1", false), change("12", false),
      change("1", true), change("12", true), change("2", true), change("1", false),
      change("9", false), change("2", false), change("12", false),
    ];
  });
  assert.deepEqual(lists, [",12", ",12,1", ",12", "", ",1", ",1,12", ",1,12,2", ",12,2", ",12,2", ",12", ""]);
  assert.deepEqual(problems, []);
});

const tableColumn = 2;  // TableName, the column with the cell links

test("vornek: the field dictionary's grid pages and moves to a clicked table name", async () => {
  const { page, problems } = await open("/vornek.so");
  const first = await columnTexts(page, 4);  // FieldName
  assert.equal(first.length, 20);
  assert.deepEqual(await columnTexts(page, 0), Array.from({ length: 20 }, (_, i) => String(i + 1)));
  assert.equal(await page.locator("select[name=VIRN_ComboBox1] option").count(), 2);
  assert.equal(await page.locator("#VIRN_Button1").isDisabled(), true);

  await posting(page, () => page.click("#VIRN_Button2"));
  const second = await columnTexts(page, 4);
  assert.equal(second.length, 16);
  assert.equal(await page.locator("#VIRN_Button2").isDisabled(), true, "no page after the last");
  await posting(page, () => page.selectOption("select[name=VIRN_ComboBox1]", "1"));
  assert.deepEqual(await columnTexts(page, 4), first);
  await posting(page, () => page.click("#VIRN_Button2"));
  await posting(page, () => page.click("#VIRN_Button1"));
  assert.deepEqual(await columnTexts(page, 4), first);

  // A click on the table name of the sixth row makes that definition the first row.
  const row = page.locator("#VIRN_DBGrid1 tr").nth(6);
  const table = (await row.locator("td").nth(tableColumn).textContent()).trim();
  await posting(page, () => row.locator("td").nth(tableColumn).locator("a").click());
  assert.equal((await columnTexts(page, tableColumn))[0], table);
  assert.equal((await columnTexts(page, 4))[0], first[5]);
  assert.deepEqual(problems, []);
});
