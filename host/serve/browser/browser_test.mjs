// The browser view in Debian's headless Chromium: log in with the server's
// key, open the tank, click a rack and a box, hover a tube, search a bar
// code, put a sample and see it drawn, log out, and a user without the
// right refused. With SHOTS set, screenshots of the desktop and the phone
// layout are written there.
//
// QEV_URL, QEV_KEY: the server of user 1; QEV_URL5, QEV_KEY5: that of
// user 5, who may see nothing.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const url = process.env.QEV_URL, key = process.env.QEV_KEY;
const url5 = process.env.QEV_URL5, key5 = process.env.QEV_KEY5;
const shots = process.env.SHOTS || '';
let passed = 0, failed = 0;

function check(what, ok, detail) {
  if (ok) {
    ++passed;
    console.log('ok ' + what);
  } else {
    ++failed;
    console.log('FAILED ' + what + (detail ? ': ' + detail : ''));
  }
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qev_chromium_'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args,
  headless: true, protocolTimeout: 60000 });

const viewLoaded = (view) => `document.querySelector('.view[data-view="${view}"] img').dataset.node`;
const shape = (view, label) => `.view[data-view="${view}"] svg polygon[data-label="${label}"]`;
// Waits until view shows path with its overlay in place.
const showing = (page, view, path) =>
  page.waitForSelector(`.view[data-view="${view}"] .frame[data-ready="${path}"]`);
// A real click (or tap) on a position of a view that shows path.
async function press(page, view, path, label, how = 'click') {
  await showing(page, view, path);
  await page[how](shape(view, label));
}

// The colour of the view's picture at the middle of a position's shape.
async function colourAt(page, view, label) {
  return page.evaluate((view, label) => {
    const img = document.querySelector(`.view[data-view="${view}"] img`);
    const polygon = document.querySelector(`.view[data-view="${view}"] svg polygon[data-label="${label}"]`);
    const box = polygon.getBBox();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    return Array.from(context.getImageData(Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2), 1, 1).data);
  }, view, label);
}

try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  await page.goto(url, { waitUntil: 'networkidle0' });
  check('the login asks for the key', await page.$eval('#key-row', (e) => !e.hidden));

  await page.type('#login-key', 'not-the-key');
  await page.click('#login-form button');
  await page.waitForFunction(() => document.getElementById('login-error').textContent !== '');
  check('a wrong key is refused', (await page.$eval('#login-error', (e) => e.textContent)).includes('not the key'));

  await page.$eval('#login-key', (e) => { e.value = ''; });
  await page.type('#login-key', key);
  await page.click('#login-form button');
  await showing(page, 0, '1');
  check('logged in, the tank drawn', await page.$eval('#store', (e) => !e.hidden));
  const cookies = await page.cookies();
  const session = cookies.find((c) => c.name === 'qevstore_session');
  check('the session cookie is HttpOnly and SameSite', session && session.httpOnly && session.sameSite === 'Strict',
    JSON.stringify(session));

  await press(page, 0, '1', 'R01');
  await showing(page, 1, '1/R01');
  check('a rack opened', (await page.$eval('.view[data-view="1"] img', (e) => e.dataset.path)) === '1/R01');

  await press(page, 1, '1/R01', 'B01');
  await showing(page, 2, '1/R01/B01');
  check('a box opened', (await page.$eval('.view[data-view="2"] img', (e) => e.dataset.path)) === '1/R01/B01');

  await press(page, 2, '1/R01/B01', 'A1', 'hover');
  await page.waitForFunction(() => !document.getElementById('tip').hidden);
  const tip = await page.$eval('#tip', (e) => e.textContent);
  check('a tube\'s tooltip', tip === '1/R01/B01/A1: sample 7, bar code BC7', tip);

  await page.type('#search', 'BC11');
  await page.click('#search-form button');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('found'));
  const found = await page.$eval('#status', (e) => e.textContent);
  check('a bar code found', found === 'found 1/R02/B03/C2 by bar code', found);
  await showing(page, 2, '1/R02/B03');
  check('its box shown', (await page.$eval('.view[data-view="2"] img', (e) => e.dataset.path)) === '1/R02/B03');
  check('its details', (await page.$eval('#details-list', (e) => e.textContent)).includes('11'));

  // Back to box 1/R01/B01, and a sample put into its A2.
  await press(page, 0, '1', 'R01');
  await press(page, 1, '1/R01', 'B01');
  await showing(page, 2, '1/R01/B01');
  const before = await colourAt(page, 2, 'A2');
  const form = '#put-form';
  await page.$eval(form + ' [name=position]', (e) => { e.value = '1/R01/B01/A2'; });
  await page.type(form + ' [name=id]', '42');
  await page.type(form + ' [name=code]', 'BC42');
  await page.click(form + ' button');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('put sample 42'));
  await page.waitForFunction((selector) => {
    const e = document.querySelector(selector);
    return e && e.dataset.tip.includes('sample 42');
  }, {}, shape(2, 'A2'));
  const after = await colourAt(page, 2, 'A2');
  check('the put sample is drawn', JSON.stringify(before) !== JSON.stringify(after),
    JSON.stringify(before) + ' / ' + JSON.stringify(after));

  if (shots) {
    await press(page, 2, '1/R01/B01', 'A2');
    await press(page, 2, '1/R01/B01', 'B3', 'hover');
    await page.screenshot({ path: path.join(shots, 'serve_desktop.png') });
    const phone = await browser.newPage();
    await phone.setCookie(...await page.cookies());
    await phone.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await phone.goto(url, { waitUntil: 'networkidle0' });
    await press(phone, 0, '1', 'R01', 'tap');
    await press(phone, 1, '1/R01', 'B01', 'tap');
    await showing(phone, 2, '1/R01/B01');
    await phone.screenshot({ path: path.join(shots, 'serve_phone.png') });
    await phone.close();
  }

  await page.click('#logout');
  await page.waitForFunction(() => !document.getElementById('login').hidden);
  const status = await page.evaluate(async () => (await fetch('/api/me')).status);
  check('logged out', status === 401, String(status));

  // User 5 holds level 0 on the whole store.
  const other = await browser.createBrowserContext();
  const refused = await other.newPage();
  await refused.goto(url5, { waitUntil: 'networkidle0' });
  await refused.type('#login-key', key5);
  await refused.click('#login-form button');
  await refused.waitForFunction(() => document.getElementById('status').textContent !== '');
  const why = await refused.$eval('#status', (e) => e.textContent);
  check('a user without the right is refused', why.startsWith('user 5 may not see node 1'), why);
  check('and shown nothing', (await refused.evaluate(viewLoaded(0))) === undefined);
  await other.close();
} catch (e) {
  check('the run', false, e.stack || String(e));
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
