// The booking and table pages in headless Chromium against a real brevilander on loopback.
// BREVILANDER names the program; QUORVEL_SCREENSHOTS the folder for the pictures of the main
// pages (a temporary folder when unset). Debian's Chromium is driven as it is installed: no
// browser is ever downloaded.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const program = process.env.BREVILANDER;
const chromiumPath = process.env.QUORVEL_CHROMIUM || '/usr/bin/chromium';
const shots = process.env.QUORVEL_SCREENSHOTS || path.join(os.tmpdir(), 'quorvel-screenshots');
const password = 'Br0wser-Test';
const chromiumArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

let home;
let server;
let base;
let serverLog = '';
const contexts = [];

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitForServer(url, ms) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const res = await fetch(url);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    if (server.exitCode !== null) throw new Error(`brevilander ended: ${serverLog}`);
    if (Date.now() > end) throw new Error(`brevilander did not answer: ${serverLog}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A browser of its own (fresh profile, so a session of its own) with the given window.
async function browser(viewport = { width: 1280, height: 900 }) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
    viewport,
  });
  contexts.push({ context, profile });
  const page = context.pages()[0] || (await context.newPage());
  return { context, page };
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
}

async function login(page, user = 'admin', pw = password) {
  await page.goto(`${base}/`);
  await page.fill('input[name="Uid"]', user);
  await page.fill('input[name="Pw"]', pw);
  await Promise.all([page.waitForLoadState('load'), page.click('input[name="btLogin"]')]);
}

before(async () => {
  assert.ok(program, 'BREVILANDER must name the brevilander program');
  fs.mkdirSync(shots, { recursive: true });
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-browser-'));
  const port = await freePort();
  fs.writeFileSync(path.join(home, 'quorvel.ini'), `[Quorvel]\r\nPort=${port}\r\n`);
  const env = { ...process.env, QUORVEL_ADMIN_PASSWORD: password };
  const init = spawnSync(program, ['--home', home, '--init-db'], { env, encoding: 'utf8' });
  assert.equal(init.status, 0, init.stderr);
  server = spawn(program, ['--home', home], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  server.stdout.on('data', (d) => { serverLog += d; });
  server.stderr.on('data', (d) => { serverLog += d; });
  base = `http://127.0.0.1:${port}`;
  await waitForServer(`${base}/style.css`, 20000);
});

after(async () => {
  for (const { context, profile } of contexts) {
    await context.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (server && server.exitCode === null) {
    const ended = new Promise((r) => server.once('exit', r));
    server.kill('SIGTERM');
    await ended;
  }
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

describe('login', () => {
  test('a wrong password shows the error and keeps the user name', async () => {
    const { page } = await browser();
    await page.goto(`${base}/`);
    await shot(page, 'login');
    await login(page, 'admin', 'wrong');
    await page.locator('.err').filter({ hasText: 'Angemeldung falsch' }).waitFor();
    assert.equal(await page.inputValue('input[name="Uid"]'), 'admin');
    assert.equal(await page.locator('text=Buchung').count(), 0);
    await shot(page, 'login-wrong');
  });
});

describe('booking', () => {
  test('time start, save, time end, save and the day total', async () => {
    const { page } = await browser();
    await login(page);
    await page.locator('.msg').filter({ hasText: 'Angemeldet: admin' }).waitFor();
    assert.match(await page.locator('h1').nth(1).innerText(), /Buchung \(admin\)/);
    await page.locator('h4', { hasText: 'Total: 00:00' }).waitFor();
    await shot(page, 'booking-empty');

    await page.click('input[name="btStart"]');
    const timeIn = page.locator('input[name="Fld_TimeIn"]');
    assert.match(await timeIn.inputValue(), /^\d\d:\d\d$/);
    assert.equal(await page.locator('input[name="Fld_Date"]').isDisabled(), true);
    await shot(page, 'booking-start-form');
    await timeIn.fill('08:00');
    await page.fill('input[name="Fld_Text"]', 'Browser test');
    await page.click('input[name="btSin"]');
    await page.locator('.msg').filter({ hasText: 'Datensatz eingefügt' }).waitFor();
    assert.equal(await page.locator('td.fld_timein').first().innerText(), '08:00');
    assert.equal(await page.locator('input[name="btStart"]').count(), 0);

    await page.click('input[name="btEnd"]');
    const timeOut = page.locator('input[name="Fld_TimeOut"]');
    assert.match(await timeOut.inputValue(), /^\d\d:\d\d$/);
    assert.equal(await page.inputValue('input[name="Fld_TimeIn"]'), '08:00');
    await timeOut.fill('12:15');
    await page.click('input[name="btSup"]');
    await page.locator('.msg').filter({ hasText: 'Datensatz geändert' }).waitFor();
    assert.equal(await page.locator('h4').innerText(), 'Total: 04:15');
    assert.equal(await page.locator('td.fld_total').first().innerText(), '04:15');
    assert.equal(await page.locator('input[name="btStart"]').count(), 1);
    await shot(page, 'booking-day');

    // The day before is empty; "next" comes back to today.
    await page.click('a[href="?cmd=prior"]');
    await page.locator('h4', { hasText: 'Total: 00:00' }).waitFor();
    await page.click('a[href="?cmd=next"]');
    await page.locator('h4', { hasText: 'Total: 04:15' }).waitFor();
  });
});

describe('tables', () => {
  test('an administrator adds a project and finds it among the booking choices', async () => {
    const { page } = await browser();
    await login(page);
    await page.click('a[href="/tab/"]');
    await page.locator('h1', { hasText: 'Tables' }).waitFor();
    assert.equal(await page.locator('#content div.row').count(), 3);
    await shot(page, 'tables');

    await page.click('a[href="?tab=Project"]');
    await page.locator('h1', { hasText: 'Project' }).waitFor();
    await page.click('input[name="btInsert"]');
    await page.fill('input[name="Fld_Code"]', 'BT1');
    await page.fill('input[name="Fld_Text"]', 'Browserprojekt');
    await shot(page, 'project-form');
    await page.click('input[name="btSin"]');
    await page.locator('.msg').filter({ hasText: 'Datensatz eingefügt' }).waitFor();
    await shot(page, 'project-record');

    await page.click('a.akt');
    await page.click('input[name="btStart"]');
    const choice = page.locator('select[name="Fld_Project"] option', { hasText: 'Browserprojekt' });
    assert.equal(await choice.count(), 1);
    assert.equal(await choice.getAttribute('value'), 'BT1');
  });

  test('paging through 25 addresses', async () => {
    const { context, page } = await browser();
    await login(page);
    // The rows go in through the editor's own forms, as a browser would post them.
    for (let i = 1; i <= 25; i++) {
      const form = await (await context.request.get(`${base}/tab/?tab=Address&cmd=ins`)).text();
      const field = (n) => (form.match(new RegExp(`name="${n}" value="([^"]*)"`)) || [])[1] || '';
      const res = await context.request.post(`${base}/tab/`, {
        form: {
          tab: field('tab'), key: field('key'), act: field('act'), ref: field('ref'),
          id: field('id'), btSin: 'Speichern',
          Fld_Company: `Firma ${String(i).padStart(2, '0')}`, Fld_Name: `Name ${i}`,
          Fld_Active: '1',
        },
      });
      assert.match(await res.text(), /Datensatz eingefügt/);
    }

    await page.goto(`${base}/tab/?tab=Address`);
    // Blanks in list cells are written as non-breaking spaces.
    const companies = async () => (await page.locator('td.fld_company').allInnerTexts())
      .map((t) => t.replace(/\u00a0/g, ' '));
    await page.getByText('(1-10 / 25)').waitFor();
    assert.equal((await companies())[0], 'Firma 01');
    await shot(page, 'address-page1');
    await page.click('input[name="btNext"]');
    await page.getByText('(11-20 / 25)').waitFor();
    assert.equal((await companies())[0], 'Firma 11');
    await page.click('input[name="btLast"]');
    await page.getByText('(21-25 / 25)').waitFor();
    assert.deepEqual(await companies(), ['Firma 21', 'Firma 22', 'Firma 23', 'Firma 24', 'Firma 25']);
    await shot(page, 'address-page3');
    await page.click('input[name="btPage"][value=" 1 "]');
    await page.getByText('(1-10 / 25)').waitFor();

    // The search narrows the list and stays while paging.
    await page.fill('input[name="SearchTxt"]', 'Firma 2');
    await page.click('input[name="btSearch"]');
    await page.getByText('(1-6 / 6)').waitFor();
    await page.goto(`${base}/tab/?tab=Address`);
    await page.getByText('(1-6 / 6)').waitFor();
    await page.fill('input[name="SearchTxt"]', '');
    await page.click('input[name="btSearch"]');
    await page.getByText('(1-10 / 25)').waitFor();
  });
});

describe('mobile layout', () => {
  test('the pages fit a phone', async () => {
    const { page } = await browser({ width: 390, height: 844 });
    await login(page);
    await page.click('a[href="/m"]');
    await page.locator('h4', { hasText: 'Total:' }).waitFor();
    assert.equal(await page.getAttribute('link[rel="stylesheet"]', 'href'), '/stylem.css');
    const fits = async () => page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok((await fits()) <= 390, `booking page is ${await fits()} px wide`);
    await shot(page, 'mobile-booking');

    await page.click('input[name="btStart"]');
    assert.ok((await fits()) <= 390, `booking form is ${await fits()} px wide`);
    await shot(page, 'mobile-booking-form');

    await page.click('a[href="/tab/"]');
    await page.click('a[href="?tab=Address"]');
    await page.locator('h1', { hasText: 'Address' }).waitFor();
    assert.ok((await fits()) <= 390, `address list is ${await fits()} px wide`);
    await shot(page, 'mobile-address');
    // The layout choice stays for the session; "Web" ends it.
    await page.click('a[href="/w"]');
    assert.equal(await page.getAttribute('link[rel="stylesheet"]', 'href'), '/style.css');
  });
});
