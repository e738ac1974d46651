// kvgate's live page in a real browser: Debian's chromium, headless, driven
// by puppeteer-core, against kvgate and kv-sim started here on loopback.
// The page shows kv-sim's values, a changed value within two of the page's
// refresh periods, a stale mark when kv-sim goes, and fits a phone's width.
// Screenshots go to OUT_DIR.
//   node page_test.mjs KVGATE KV_SIM MBPOLL OUT_DIR [CHROMIUM]
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, mkdirSync, rmSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";

const [kvgatePath, kvSimPath, mbpollPath, outDir, chromiumArg] = process.argv.slice(2);
const refreshMs = 500;
const deadline = Date.now() + 50000; // the whole test, bounded
const scratch = mkdtempSync(join(tmpdir(), "kvgate-page-"));
const children = [];
let browser = null;
let passed = 0;
let failed = 0;

function check(what, ok, detail = "") {
  if (ok) {
    passed++;
    console.log(`ok: ${what}`);
  } else {
    failed++;
    console.log(`FAIL: ${what} ${detail}`);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

function startKvSim(memoryFile) {
  return new Promise((resolve, reject) => {
    const child = spawn(kvSimPath, ["--memory", memoryFile], { stdio: ["ignore", "pipe", "pipe"] });
    children.push(child);
    let out = "";
    const timer = setTimeout(() => reject(new Error("kv-sim printed no terminal")), 5000);
    child.stdout.on("data", (data) => {
      out += data;
      const line = out.split("\n")[0];
      if (out.includes("\n")) {
        clearTimeout(timer);
        resolve({ child, port: line.trim() });
      }
    });
  });
}

function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once("exit", () => resolve());
    child.kill("SIGTERM");
    setTimeout(() => child.kill("SIGKILL"), 5000).unref();
  });
}

function findChromium() {
  if (chromiumArg) return chromiumArg;
  if (process.env.KV_CHROMIUM) return process.env.KV_CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim();
}

async function waitFor(what, probe, limitMs) {
  const until = Math.min(Date.now() + limitMs, deadline);
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

async function rowOf(page, tag) {
  return page.evaluate((name) => {
    const row = document.querySelector(`tr[data-tag="${name}"]`);
    if (!row) return null;
    const cell = (cls) => row.querySelector(`td.${cls}`)?.textContent ?? null;
    return { className: row.className, value: cell("value"), quality: cell("quality"), error: cell("error") };
  }, tag);
}

async function main() {
  mkdirSync(outDir, { recursive: true });
  const memoryFile = join(scratch, "memory.txt");
  writeFileSync(memoryFile, "DM00100 = 1234 65436 7\nMR01000.U = 0x0005\n");
  const sim = await startKvSim(memoryFile);
  const modbusPort = await freePort();
  const httpPort = await freePort();
  const configFile = join(scratch, "kvgate.toml");
  writeFileSync(configFile, `[line]
port = "${sim.port}"
baud = 115200
timeout_ms = 300
retries = 0

[modbus]
listen = "127.0.0.1:${modbusPort}"

[http]
listen = "127.0.0.1:${httpPort}"
refresh_ms = ${refreshMs}

[[tag]]
name = "level"
address = "DM100"
count = 3
poll_ms = 100
register = 0
writable = true

[[tag]]
name = "pumps"
address = "MR1000"
format = "bit"
count = 4
poll_ms = 100
register = 0
`);
  const gateway = spawn(kvgatePath, ["--config", configFile], { stdio: ["ignore", "ignore", "pipe"] });
  children.push(gateway);
  let gatewayLog = "";
  gateway.stderr.on("data", (data) => (gatewayLog += data));

  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${join(scratch, "profile")}`];
  // Chromium will not start as root with its sandbox; users are not root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, timeout: 20000 });
  const page = await browser.newPage();
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  const problems = [];
  page.on("console", (message) => { if (message.type() === "error") problems.push(message.text()); });
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.setViewport({ width: 1280, height: 900 });

  const base = `http://127.0.0.1:${httpPort}/`;
  await waitFor("kvgate's page server", async () => {
    try { return (await fetch(base + "api/status")).ok; } catch { return false; }
  }, 10000);
  await page.goto(base, { waitUntil: "load", timeout: 10000 });
  const first = await waitFor("kv-sim's values on the page", async () => {
    const row = await rowOf(page, "level");
    return row && row.value === "1234 65436 7" ? row : null;
  }, 10000);
  check("the page shows kv-sim's DM100..DM102", first.value === "1234 65436 7", JSON.stringify(first));
  check("a fresh tag is marked good", first.className === "good" && first.quality === "good", JSON.stringify(first));
  const pumps = await rowOf(page, "pumps");
  check("the bits of MR1000.. as kv-sim holds them", pumps && pumps.value === "1 0 1 0", JSON.stringify(pumps));
  const lineText = await page.$eval("#line", (el) => el.textContent);
  check("the line's section names the port and rate", lineText.includes(sim.port) && lineText.includes("115200 baud"), lineText);
  const modbusText = await page.$eval("#modbus", (el) => el.textContent);
  check("the Modbus section names its address", modbusText.includes(`127.0.0.1:${modbusPort}`), modbusText);
  await page.screenshot({ path: join(outDir, "page-desktop.png"), fullPage: true });

  // A new value in kv-sim, put there through the gateway's Modbus server.
  const write = spawnSync(mbpollPath, ["-m", "tcp", "-p", String(modbusPort), "-a", "1", "-0", "-t", "4", "-r", "0",
    "-1", "127.0.0.1", "--", "4321"], { timeout: 10000 });
  const written = Date.now();
  check("mbpoll wrote DM100", write.status === 0, String(write.stdout) + String(write.stderr));
  await waitFor("the new value on the page", async () => (await rowOf(page, "level"))?.value === "4321 65436 7", 5000)
    .catch(() => {});
  const shownAfter = Date.now() - written;
  check(`the change is on the page within two refresh periods (${shownAfter} ms)`, shownAfter <= 2 * refreshMs,
    JSON.stringify(await rowOf(page, "level")));

  // A phone's width: nothing wider than the screen, the values readable.
  await page.setViewport({ width: 375, height: 740, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  await new Promise((r) => setTimeout(r, 2 * refreshMs));
  const fit = await page.evaluate(() => {
    const cell = document.querySelector('tr[data-tag="level"] td.value');
    const box = cell.getBoundingClientRect();
    return { scrollWidth: document.documentElement.scrollWidth, width: window.innerWidth,
      cellLeft: box.left, cellRight: box.right, fontSize: parseFloat(getComputedStyle(cell).fontSize) };
  });
  check("at 375 px nothing scrolls sideways", fit.scrollWidth <= fit.width, JSON.stringify(fit));
  check("at 375 px a value is on the screen and readable",
    fit.cellLeft >= 0 && fit.cellRight <= fit.width && fit.fontSize >= 12, JSON.stringify(fit));
  await page.screenshot({ path: join(outDir, "page-phone.png"), fullPage: true });

  // kv-sim goes: the page marks the tag stale, keeping its last value.
  await page.setViewport({ width: 1280, height: 900 });
  await stopChild(sim.child);
  const stale = await waitFor("the stale mark", async () => {
    const row = await rowOf(page, "level");
    return row && row.className === "stale" ? row : null;
  }, 8000).catch(() => null);
  check("a tag is marked stale once kv-sim is gone", stale !== null && stale.quality === "stale", JSON.stringify(stale));
  check("the stale tag says why", stale !== null && stale.error.length > 0, JSON.stringify(stale));
  await page.screenshot({ path: join(outDir, "page-stale.png"), fullPage: true });

  check("the page asked for nothing but its own server",
    requests.every((url) => url.startsWith(base)), JSON.stringify(requests.filter((url) => !url.startsWith(base))));
  check("no script errors and nothing the policy refused", problems.length === 0, JSON.stringify(problems));

  await browser.close();
  browser = null;
  await stopChild(gateway);
  check("kvgate stopped cleanly", gateway.exitCode === 0, gatewayLog);
}

try {
  await main();
} catch (error) {
  failed++;
  console.log(`FAIL: ${error.stack || error}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const child of children) await stopChild(child);
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`screenshots in ${outDir}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
