// Drives the live pages of three devices in headless Chromium, one after another, each through
// its page as a person would:
// - install: the demonstration package. The file list appears, a click on a front key confirms
//   the install, the progress advances, the result is "Success", the install log ends with
//   "Installation successful", the page's pixels equal the last frame the device saved, the
//   install log pane marks the boot's start, the state after the device switched itself off
//   still names the result; the front keys are named on hover; and a request without the
//   token is refused.
// - password: a password-protected package, reached with the keyboard's 2 and 3 (the front keys
//   there); the state says the keypad waits for the password (not installing), and its password
//   is typed with clicks on the front keys the keypad takes, then with the keyboard's digits,
//   Backspace and Enter, which on the keypad are its own keys.
// - pair: two packages on the stick; taps on the panel move the file list to the second one and
//   install it, and only its file is installed.
// - small: the pair's page in windows of 800x600 and 400x700: the panel and its keys inside.
// - stick: a large package put on the stick from the page is never listed before it is whole;
//   its install ends as a failure when the stick is taken out meanwhile. Eight tabs of one
//   device at once all follow it (off, dimmed with a hint, and on again). The stick put back
//   shows the file list, with none of the last install's log lines told again. A page of another
//   origin cannot cut the power, nor is a foreign Host name served. When the live program is
//   killed, the page says it is disconnected and reconnecting.
// Prints how long frames took from the device's post to the page's paint.
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";

const require = createRequire(path.join(process.env.NODE_PATH, "x.js"));
const puppeteer = require("puppeteer-core");
const [chromium, profile, packages, ...deviceArgs] = process.argv.slice(2);
const devices = {};
for (let i = 0; i + 2 < deviceArgs.length; i += 3) {
  devices[deviceArgs[i]] = { address: deviceArgs[i + 1], root: deviceArgs[i + 2] };
}

// Each step is bounded; a step that fails names its scenario and what it waited for.
const kStep = 45000;

const started = Date.now();
const seconds = () => ((Date.now() - started) / 1000).toFixed(1) + " s";

function scenario(name) {
  const say = (text) => console.log(seconds() + " " + name + ": " + text);
  const check = (condition, what) => {
    if (!condition) throw new Error(name + ": failed: " + what);
    say("ok: " + what);
  };
  const waitFor = async (page, what, fn, arg, timeout = kStep) => {
    try {
      return await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
    } catch (error) {
      const seen = await page.evaluate(() => ({ state: window.live.state, states: window.live.states,
        shown: window.live.shown, message: document.getElementById("message").textContent,
        install: document.getElementById("log-install").textContent.trim().split("\n").slice(-3) }))
        .catch(() => ({}));
      throw new Error(name + ": failed: " + what + " within " + timeout / 1000 + " s (" + error.message +
                      "); the page had " + JSON.stringify(seen));
    }
  };
  return { name, say, check, waitFor };
}

// The page of a device, once its first frame is drawn.
async function open(browser, s, address) {
  const page = await browser.newPage();
  page.setDefaultTimeout(kStep);
  // In front, as the page a person looks at (a page behind others gets no paints), in a window
  // that holds the panel and its keys whole, so that a click anywhere on them lands.
  await page.bringToFront();
  await page.setViewport({ width: 1600, height: 1200 });
  await page.goto(address);
  await s.waitFor(page, "a frame of the device on the page",
    () => Number(document.getElementById("panel").dataset.frame || 0) >= 1);
  return page;
}

// What the page measured, and the page closed.
async function close(page) {
  const latencies = await page.evaluate(() => window.live.latencies);
  await page.close();
  return latencies;
}

// The file list is up when the device waits and the page shows its play icon (green) at
// button 2's place, with the touch driver started so that taps on the panel reach the device.
async function waitForFileList(s, page) {
  await s.waitFor(page, "the file list (its play icon at button 2) on the page", () => {
    const live = window.live;
    if (live.state !== "waiting" || !live.setup || live.shown < 1) return false;
    if (!document.getElementById("log-commands").textContent.includes("waitfor /dev/touch-dura")) return false;
    const key = live.setup.keys.find((k) => k.button === 2);
    const panel = document.getElementById("panel");
    const p = panel.getContext("2d").getImageData(key.x + 6, key.y + key.size - 8, 1, 1).data;
    return p[1] > 120 && p[1] > p[0] + 40 && p[1] > p[2] + 40;
  });
  s.check(true, "the file list appears");
}

// A press of a front key or a tap on the panel, then a new frame of the device.
async function andNewFrame(s, page, what, act) {
  const before = await page.evaluate(() => window.live.shown);
  await act();
  await s.waitFor(page, what + " changes the panel", (n) => window.live.shown > n, before);
}
const press = (s, page, button) =>
  andNewFrame(s, page, "front key " + button, () => page.click("#key-" + button));
async function tap(s, page, button) {
  // The middle of the button's icon on the panel, where the page shows it.
  const point = await page.evaluate((b) => {
    const key = window.live.setup.keys.find((k) => k.button === b);
    const box = document.getElementById("panel").getBoundingClientRect();
    return { x: box.left + key.x + key.size / 2, y: box.top + key.y + key.size / 2 };
  }, button);
  await andNewFrame(s, page, "a tap on button " + button, () => page.mouse.click(point.x, point.y));
}

async function result(s, page) {
  await s.waitFor(page, "the result screen", () => window.live.states.includes("result"), undefined, 90000);
  const text = await page.evaluate(() => window.live.details[window.live.states.indexOf("result")]);
  s.check(/Success/.test(text), "the result is " + text);
  await s.waitFor(page, "the install log to end with \"Installation successful\"", () =>
    document.getElementById("log-install").textContent.trim().endsWith("Installation successful"));
  s.check(true, "the install log on the page ends with \"Installation successful\"");
}

async function install(browser) {
  const s = scenario("install");
  const { address, root } = devices.install;
  const refused = await fetch(address.replace(/\/[0-9a-f]+\/$/, "/"));
  s.check(refused.status === 403, "a request without the token is refused (" + refused.status + ")");
  const wrong = await fetch(address.replace(/[0-9a-f]\/$/, (c) => (c[0] === "0" ? "1" : "0") + "/"));
  s.check(wrong.status === 403, "a request with a wrong token is refused");

  const page = await open(browser, s, address);
  const titles = await page.evaluate(() => [1, 2, 3, 4].map((n) => document.getElementById("key-" + n).title));
  s.check(/Cancel/.test(titles[0]) && /Play/.test(titles[1]) && /Install/.test(titles[2]) && /Down/.test(titles[3]),
    "the front keys are named on hover (" + titles.join("; ") + ")");
  await waitForFileList(s, page);
  await press(s, page, 2);
  s.check(true, "a click on front key 2 (play) shows the confirm screen");
  const framesBefore = await page.evaluate(() => window.live.shown);
  await page.click("#key-3");
  await s.waitFor(page, "the install to start", () => window.live.states.includes("installing"));
  s.check(true, "a click on front key 3 (confirm) starts the install");
  await result(s, page);
  // The progress the page showed while installing: the components installed, counted from the
  // install log, go up and never down, and the panel changed meanwhile.
  const progress = await page.evaluate(() => {
    const counts = [];
    window.live.states.forEach((state, i) => {
      if (state === "installing") counts.push(Number(/^(\d+) component/.exec(window.live.details[i])?.[1] ?? -1));
    });
    return counts;
  });
  const rising = progress.every((n, i) => n >= 0 && (i === 0 || n >= progress[i - 1]));
  s.check(rising && progress[progress.length - 1] >= 2 && progress[progress.length - 1] > progress[0],
    "the progress advances during the install (components installed: " + [...new Set(progress)].join(", ") + ")");
  const framesAfter = await page.evaluate(() => window.live.shown);
  s.check(framesAfter - framesBefore >= 3, "the panel showed " + (framesAfter - framesBefore) +
    " frames from the confirm to the result");

  await s.waitFor(page, "the device to switch itself off", () => window.live.state === "powered off",
    undefined, 90000);
  const off = await page.evaluate(() => window.live.details[window.live.details.length - 1]);
  s.check(/switched itself off/.test(off) && /Success/.test(off), "the state off still names the result (" + off + ")");
  const pane = await page.evaluate(() => document.getElementById("log-install").textContent);
  const marker = pane.indexOf("--- boot 1 ---");
  s.check(marker >= 0 && marker < pane.indexOf("Installation successful"),
    "the install log pane marks the start of boot 1 before its lines");
  // The page's pixels against the last frame the device itself saved, once the last one is drawn.
  const folder = path.join(root, ".host", "frames", "boot-1");
  const saved = fs.readdirSync(folder).filter((n) => n.endsWith(".png")).sort();
  await s.waitFor(page, "the page to draw every frame the device sent",
    () => window.live.shown >= window.live.wanted && !document.hidden);
  const last = saved[saved.length - 1];
  const png = fs.readFileSync(path.join(folder, last)).toString("base64");
  const differing = await page.evaluate(async (data) => {
    const panel = document.getElementById("panel");
    const shown = panel.getContext("2d").getImageData(0, 0, panel.width, panel.height).data;
    const image = new Image();
    image.src = "data:image/png;base64," + data;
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
  }, png);
  s.check(differing === 0, "the page's pixels equal the device's last frame " + last + " (" + differing +
    " bytes differ)");
  await page.screenshot({ path: path.join(path.dirname(profile), "live-page.png"), fullPage: true });
  return close(page);
}

async function password(browser) {
  const s = scenario("password");
  const page = await open(browser, s, devices.password.address);
  await waitForFileList(s, page);
  // Off the keypad, the keyboard's 2 and 3 are the front keys.
  await andNewFrame(s, page, "the keyboard's 2", () => page.keyboard.press("2"));
  await andNewFrame(s, page, "the keyboard's 3", () => page.keyboard.press("3"));
  await s.waitFor(page, "the keypad (the install log says the package is password protected)", () =>
    document.getElementById("log-install").textContent.includes("Install package is password protected") &&
    window.live.state === "password");
  const asked = await page.evaluate(() => window.live.states.lastIndexOf("password"));
  s.check(true, "the keyboard's 2 and 3 chose and confirmed the package; the state waits for the password");
  const entered = (n) => s.waitFor(page, n + " characters entered on the keypad",
    (count) => window.live.state === "password" &&
      window.live.details[window.live.details.length - 1].endsWith(": " + count + (count === 1 ? " character" : " characters") + " entered"), n);
  // The keypad's keys run 1 to 9, 0, Enter, the selection on 1: front key 2 takes the selected
  // key, 4 moves on, 3 moves back (from 1 round to Enter). "12", the selection left on Enter.
  for (const button of [2, 4, 2, 3, 3]) await press(s, page, button);
  await entered(2);
  s.check(true, "12 typed with clicks on the front keys");
  // There the keyboard's digits, Backspace and Enter are the keypad's keys: a 4 enters a 4 (the
  // front key 4 would move the selection), three Backspaces leave nothing, then "12" and Enter.
  await page.keyboard.press("4");
  await entered(3);
  for (let i = 0; i < 3; ++i) await page.keyboard.press("Backspace");
  await entered(0);
  await page.keyboard.press("1");
  await page.keyboard.press("2");
  await entered(2);
  const during = await page.evaluate((from) => window.live.states.slice(from), asked);
  s.check(!during.includes("installing"), "while the keypad waited the state never said installing (" +
    [...new Set(during)].join(", ") + ")");
  await page.keyboard.press("Enter");
  s.check(true, "the password typed again with the keyboard's 4, Backspace, 1, 2 and Enter");
  await s.waitFor(page, "the install log to say \"Password accepted\"", () =>
    document.getElementById("log-install").textContent.includes("Password accepted"));
  s.check(true, "the device accepted the password");
  await result(s, page);
  return close(page);
}

async function pair(browser) {
  const s = scenario("pair");
  const { address, root } = devices.pair;
  // The file list shows the stick's packages in the order its folder lists them.
  const stick = fs.opendirSync(path.join(root, "mnt", "stick"));
  const listed = [];
  for (let entry; (entry = stick.readSync()) !== null;) if (entry.name.includes(".ov1")) listed.push(entry.name);
  stick.closeSync();
  s.check(listed.length === 2, "two packages on the stick, listed as " + listed.join(", "));
  const page = await open(browser, s, address);
  await waitForFileList(s, page);
  await tap(s, page, 4);
  s.check(true, "a tap on the panel's down arrow moves the file list to the second package");
  await tap(s, page, 2);
  await tap(s, page, 3);
  // So small a package may be installed before the page has seen the install log grow.
  await s.waitFor(page, "the install to start",
    () => window.live.states.includes("installing") || window.live.states.includes("result"));
  s.check(true, "taps on play and install start the install");
  await result(s, page);
  const installed = (name) => fs.existsSync(path.join(root, "fs", "etfs", "os", "bin", name.replace(".ov1", ".txt")));
  s.check(installed(listed[1]) && !installed(listed[0]),
    "the second package's file is installed (" + listed[1] + "), not the first's (" + listed[0] + ")");
  return close(page);
}

async function small(browser) {
  const s = scenario("small");
  const page = await browser.newPage();
  page.setDefaultTimeout(kStep);
  for (const [width, height] of [[800, 600], [400, 700]]) {
    await page.setViewport({ width, height });
    await page.goto(devices.pair.address);
    await s.waitFor(page, "the page laid out", () => window.live.setup !== null);
    const outside = await page.evaluate((w) => {
      const out = [];
      for (const element of [document.getElementById("panel"), ...document.querySelectorAll(".key")]) {
        const box = element.getBoundingClientRect();
        if (box.left < 0 || box.right > w) out.push((element.id || "panel") + " " + box.left + ".." + box.right);
      }
      return out;
    }, width);
    s.check(outside.length === 0, "at " + width + "x" + height + " the panel and every key lie inside the window" +
      (outside.length ? " (outside: " + outside.join(", ") + ")" : ""));
  }
  const viewport = await page.evaluate(() => document.querySelector('meta[name="viewport"]')?.content || "");
  s.check(/width=device-width/.test(viewport), "the page has a viewport tag (" + viewport + ")");
  await page.close();
  return [];
}

// The newest state the device's page shows, once it is what is asked for.
const stateIs = (s, page, state, timeout = kStep) =>
  s.waitFor(page, "the state " + state, (want) => window.live.state === want, state, timeout);

async function stick(browser) {
  const s = scenario("stick");
  const { address, root } = devices.stick;
  const page = await open(browser, s, address);
  // The device off, and its stick emptied of the demonstration package (it lists the stick at
  // start-up), so that the next boot waits for a package.
  await page.click("#power-off");
  await stateIs(s, page, "powered off");
  const folder = path.join(root, "mnt", "stick");
  fs.rmSync(path.join(folder, "demo.ov1"), { force: true });

  // The upload: the stick's folder watched meanwhile for any name of the package.
  const seen = new Set();
  let watching = true;
  const watch = (async () => {
    while (watching) {
      try { for (const name of fs.readdirSync(folder)) seen.add(name); } catch (error) { /* no stick yet */ }
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  })();
  const input = await page.$("#package");
  await input.uploadFile(path.join(packages, "large.ov1"));
  const began = Date.now();
  await page.click("#put");
  await s.waitFor(page, "the page to say the package is on the stick",
    () => /large\.ov1 is on the stick/.test(document.getElementById("message").textContent), undefined, 90000);
  watching = false;
  await watch;
  const listed = [...seen].filter((n) => n.includes("large"));
  s.check(listed.length === 1 && listed[0] === "large.ov1",
    "while " + (Date.now() - began) + " ms of upload the stick listed only the whole package (" + listed.join(", ") + ")");
  s.check(fs.statSync(path.join(folder, "large.ov1")).size === fs.statSync(path.join(packages, "large.ov1")).size,
    "the package on the stick is whole");

  // Its install, with the stick taken out once the large component has begun.
  await page.click("#power-on");
  await waitForFileList(s, page);
  await press(s, page, 2);
  await page.click("#key-3");
  await s.waitFor(page, "the large component's install to begin", () =>
    document.getElementById("log-install").textContent.includes("Install: Component Type: 3"), undefined, 90000);
  await page.click("#take-out");
  await s.waitFor(page, "the page to say no stick is in", () =>
    document.getElementById("stick").textContent === "no stick in the slot");
  await s.waitFor(page, "the page to say the device still offers what it read at power-on", () =>
    /reads the stick once, at power-on.*offers large\.ov1/.test(document.getElementById("stick-note").textContent));
  s.check(true, "the page says the running device offers the stick it read at power-on");
  await s.waitFor(page, "the result screen", () => window.live.states.includes("result"), undefined, 90000);
  const text = await page.evaluate(() => window.live.details[window.live.states.indexOf("result")]);
  s.check(!/Success/.test(text), "the install from the pulled stick ended as a failure (" + text + ")");
  const installed = fs.existsSync(path.join(root, "fs", "etfs", "os", "bin", "large.bin")) &&
    fs.statSync(path.join(root, "fs", "etfs", "os", "bin", "large.bin")).size === 120 << 20;
  s.check(!installed, "the large file is not installed whole");
  await page.close();

  // Eight tabs of the device at once: all follow it off and on again.
  const tabs = [];
  for (let i = 0; i < 8; ++i) {
    const tab = await browser.newPage();
    tab.setDefaultTimeout(kStep);
    await tab.setViewport({ width: 1600, height: 1200 });
    await tab.goto(address);
    await s.waitFor(tab, "tab " + (i + 1) + " laid out", () => window.live.setup !== null);
    tabs.push(tab);
  }
  s.check(tabs.length === 8, "eight tabs of one device load");
  await tabs[0].bringToFront();
  await tabs[0].click("#power-off");
  for (const [i, tab] of tabs.entries()) await stateIs(s, tab, "powered off");
  s.check(true, "all eight tabs show the device off");
  const dimmed = await tabs[0].evaluate(() => ({
    filter: getComputedStyle(document.getElementById("panel")).filter,
    hint: getComputedStyle(document.getElementById("off-hint")).display,
    text: document.getElementById("off-hint").textContent }));
  s.check(dimmed.filter !== "none" && dimmed.hint !== "none", "the panel is dimmed with the hint \"" + dimmed.text + "\"");
  const before = await Promise.all(tabs.map((tab) => tab.evaluate(() => window.live.wanted)));
  await tabs[0].click("#power-on");
  for (const [i, tab] of tabs.entries()) {
    await s.waitFor(tab, "tab " + (i + 1) + " to hear of a new frame", (n) => window.live.wanted > n, before[i], 90000);
  }
  s.check(true, "all eight tabs hear of the new boot's frames");

  // The stick put back (with a package) on the waiting device: the file list, and none of the
  // failed install's log lines again.
  await stateIs(s, tabs[0], "waiting");
  const component = "Install: Component Type: 3";
  const count = (text) => text.split(component).length - 1;
  const earlier = await tabs[0].evaluate(() => ({ pane: document.getElementById("log-install").textContent,
    states: window.live.states.length }));
  const chooser = await tabs[0].$("#package");
  await chooser.uploadFile(path.join(packages, "first.ov1"));
  await tabs[0].click("#put");
  await waitForFileList(s, tabs[0]);
  const after = await tabs[0].evaluate((from) => ({ pane: document.getElementById("log-install").textContent,
    states: window.live.states.slice(from) }), earlier.states);
  const note = await tabs[0].evaluate(() => document.getElementById("stick-note").textContent);
  s.check(note === "", "the stick the device lists is the stick's own: no note (" + note + ")");
  s.check(count(earlier.pane) >= 1 && count(after.pane) === count(earlier.pane) &&
    after.states.every((state) => state === "waiting"),
    "with the stick put back the page shows the file list and no install log line again (states: " +
    after.states.join(", ") + ")");

  // A page of another origin on this machine posts to the device (as a no-cors form post can).
  const http = await import("node:http");
  const foreign = http.createServer((request, response) => {
    response.setHeader("Content-Type", "text/html");
    response.end("<script>fetch(" + JSON.stringify(address + "power?on=0") +
      ", { method: 'POST', mode: 'no-cors' }).then(() => document.title = 'sent', () => document.title = 'failed');</script>");
  });
  await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
  const other = await browser.newPage();
  await other.goto("http://127.0.0.1:" + foreign.address().port + "/");
  await other.waitForFunction(() => document.title !== "", { timeout: kStep });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const state = await tabs[0].evaluate(() => window.live.state);
  s.check(state !== "powered off", "a page of another origin did not cut the power (the state is " + state + ")");
  await other.close();
  foreign.close();
  const rebound = await new Promise((resolve) => {
    const url = new URL(address);
    const request = http.request({ host: "127.0.0.1", port: url.port, path: url.pathname + "setup",
      headers: { Host: "rebound.example:" + url.port } }, (response) => { response.resume(); resolve(response.statusCode); });
    request.on("error", () => resolve(-1));
    request.end();
  });
  s.check(rebound === 421, "a request for a foreign Host name is refused (" + rebound + ")");

  // The live program killed: the page says so.
  process.kill(Number(fs.readFileSync(root + ".pid", "utf8")), "SIGKILL");
  await s.waitFor(tabs[0], "the page to say it is disconnected", () =>
    document.getElementById("state-name").textContent === "disconnected, reconnecting");
  s.check(true, "with the live program gone the page says \"disconnected, reconnecting\"");
  for (const tab of tabs) await tab.close();
  return [];
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
}

fs.rmSync(profile, { recursive: true, force: true });
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: profile,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
let failed = 0;
try {
  // One after another, each page in front while it is driven; the devices all run meanwhile.
  const latencies = [];
  for (const run of [install, password, pair, small, stick]) {
    try {
      latencies.push(...await run(browser));
    } catch (error) {
      ++failed;
      console.log(seconds() + " " + String(error && error.message ? error.message : error));
    }
  }
  // How long frames took from the device's post to the page's paint, printed. The check is
  // loose (a median under a second, ten times the aim of 100 ms), so that only a page that lags
  // for a reason of its own fails on a loaded machine.
  const s = scenario("latency");
  if (latencies.length) {
    const sorted = [...latencies].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    s.say("from the device's post to the page's paint over " + sorted.length + " frames: median " +
      median(sorted).toFixed(1) + " ms, 90th percentile " + at(0.9).toFixed(1) + " ms, largest " +
      sorted[sorted.length - 1].toFixed(1) + " ms (load average " +
      fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ") + ")");
  }
  if (!latencies.length && failed) {
    s.say("not measured: no scenario got through");
  } else try {
    s.check(latencies.length >= 5 && median(latencies) < 1000,
      "the median latency of " + latencies.length + " frames is under 1 s");
  } catch (error) {
    ++failed;
    console.log(seconds() + " " + error.message);
  }
} finally {
  await browser.close();
}
console.log("scenarios: " + (6 - failed) + " passed, " + failed + " failed");
process.exit(failed ? 1 : 0);
