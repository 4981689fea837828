// Starts headless chromium for the tests: Debian's chromium (or $CHROMIUM) with a fresh profile,
// sandboxed unless the tests run as root.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";

export const baseUrl = process.env.VIRN_BASE_URL;
if (!baseUrl) throw new Error("VIRN_BASE_URL is not set: run the tests through tests/e2e/run.sh");
if (!/^http:\/\/127\.0\.0\.1:\d+$/.test(baseUrl)) throw new Error(`tests run only against 127.0.0.1, not ${baseUrl}`);

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

// A browser context on a fresh profile; close() also removes the profile.
export async function openBrowser() {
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

// A new page that records script errors and console errors.
export async function openPage(context, url) {
  const page = await context.newPage();
  const pageErrors = [];
  const consoleErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") consoleErrors.push(message.text());
  });
  await page.goto(url);
  return { page, pageErrors, consoleErrors };
}
