// Drives the live page in headless Chromium: the page shows the device's frames, a click on a
// front key confirms the install, the result is "Success", the install log ends with
// "Installation successful", the page's pixels equal the last frame the device saved, and a
// request without the token is refused.
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";

const require = createRequire(path.join(process.env.NODE_PATH, "x.js"));
const puppeteer = require("puppeteer-core");
const [address, root, chromium, profile] = process.argv.slice(2);

function check(condition, what) {
  if (!condition) throw new Error("failed: " + what);
  console.log("ok: " + what);
}

const refused = await fetch(address.replace(/\/[0-9a-f]+\/$/, "/"));
check(refused.status === 403, "a request without the token is refused (" + refused.status + ")");
const wrong = await fetch(address.replace(/[0-9a-f]\/$/, (c) => (c[0] === "0" ? "1" : "0") + "/"));
check(wrong.status === 403, "a request with a wrong token is refused");

fs.rmSync(profile, { recursive: true, force: true });
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: profile,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(60000);
  await page.goto(address);
  await page.waitForFunction(() => Number(document.getElementById("panel").dataset.frame || 0) >= 1);
  check(true, "the page shows a frame of the device");
  await page.waitForFunction(() => window.live.state === "waiting");
  // The file list comes up once start-up has looked at the stick.
  await page.waitForFunction(() => document.getElementById("log-commands").textContent.length > 0);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const before = await page.evaluate(() => window.live.shown);
  await page.click("#key-2");
  await page.waitForFunction((n) => window.live.shown > n, {}, before);
  check(true, "a click on front key 2 (play) changes the panel");
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await page.click("#key-3");
  await page.waitForFunction(() => window.live.states.includes("installing"));
  check(true, "a click on front key 3 (confirm) starts the install");
  await page.waitForFunction(() => window.live.states.includes("result"));
  const result = await page.evaluate(() => window.live.details[window.live.states.indexOf("result")]);
  check(/Success/.test(result), "the result is " + result);
  await page.waitForFunction(() =>
    document.getElementById("log-install").textContent.trim().endsWith("Installation successful"));
  check(true, "the install log on the page ends with \"Installation successful\"");
  await page.waitForFunction(() => window.live.state === "powered off", { timeout: 120000 });
  await new Promise((resolve) => setTimeout(resolve, 1000));

  // The page's pixels against the last frame the device itself saved.
  const folder = path.join(root, ".host", "frames", "boot-1");
  const last = fs.readdirSync(folder).filter((n) => n.endsWith(".png")).sort().pop();
  const saved = fs.readFileSync(path.join(folder, last)).toString("base64");
  const differing = await page.evaluate(async (png) => {
    const panel = document.getElementById("panel");
    const shown = panel.getContext("2d").getImageData(0, 0, panel.width, panel.height).data;
    const image = new Image();
    image.src = "data:image/png;base64," + png;
    await image.decode();
    const bitmap = await createImageBitmap(image, { premultiplyAlpha: "none", colorSpaceConversion: "none" });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    context.drawImage(bitmap, 0, 0);
    const expected = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    if (expected.length !== shown.length) return -1;
    let count = 0;
    for (let i = 0; i < expected.length; ++i) if (expected[i] !== shown[i]) ++count;
    return count;
  }, saved);
  check(differing === 0, "the page's pixels equal the device's last frame " + last + " (" + differing + " bytes differ)");
  await page.screenshot({ path: path.join(path.dirname(profile), "live-page.png"), fullPage: true });
} finally {
  await browser.close();
}
