// The browser view: log in, the three drill-down views with an overlay of
// clickable positions, search, details and history, and the sample
// commands. Texts from the store are put in as text, never as markup.
'use strict';

const state = { me: null, nodes: [0, 0, 0], current: 0, chosen: 0, maps: ['', '', ''] };
const $ = (id) => document.getElementById(id);
const svgNs = 'http://www.w3.org/2000/svg';

// A session whose connection to the store's primary was lost reads on;
// every answer to it says so, and the page asks for a new login for changes.
function watchWrites(response) {
  if (response.headers.get('X-Writes-Lost') && state.me && !state.me.writesLost) showWritesLost();
}

async function showWritesLost() {
  state.me.writesLost = true;
  const me = await getJson('/api/me').catch(() => null);
  if (me) state.me = me;
  $('notice-text').textContent = (state.me && state.me.notice) || 'log in again to make changes';
  $('notice').hidden = false;
  document.body.classList.add('read-only');
}

async function getJson(url) {
  const response = await fetch(url, { credentials: 'same-origin' });
  watchWrites(response);
  const body = await response.json().catch(() => ({ error: 'the server answered ' + response.status }));
  if (!response.ok) throw Object.assign(new Error(body.error || String(response.status)), { status: response.status });
  return body;
}

async function post(url, fields) {
  const response = await fetch(url, {
    method: 'POST',
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'X-CSRF-Token': state.me ? state.me.csrf : '' },
    body: new URLSearchParams(fields).toString(),
  });
  watchWrites(response);
  const body = await response.json().catch(() => ({}));
  if (!response.ok) throw Object.assign(new Error(body.error || String(response.status)), { status: response.status });
  return body;
}

function say(text, bad) {
  const status = $('status');
  status.textContent = text;
  status.className = bad ? 'error' : '';
}

function clear(element) {
  while (element.firstChild) element.removeChild(element.firstChild);
}

async function showLogin() {
  state.me = null;
  $('notice').hidden = true;
  $('store').hidden = true;
  $('logout').hidden = true;
  $('who').textContent = '';
  clear($('crumbs'));
  $('login').hidden = false;
  const how = await getJson('/api/login').catch(() => ({ passwords: true }));
  $('name-row').hidden = !how.passwords;
  $('password-row').hidden = !how.passwords;
  $('key-row').hidden = how.passwords;
  $('key-help').hidden = how.passwords;
}

async function start() {
  try {
    state.me = await getJson('/api/me');
  } catch (e) {
    if (e.status === 401) return showLogin();
    $('login-error').textContent = e.message;
    return showLogin();
  }
  $('login').hidden = true;
  $('store').hidden = false;
  $('logout').hidden = false;
  $('who').textContent = state.me.name + ' (user ' + state.me.user + ')' + (state.me.readOnly ? ' · read only' : '');
  document.body.classList.toggle('read-only', state.me.readOnly);
  $('notice').hidden = true;
  if (state.me.writesLost) showWritesLost();
  try {
    const top = await getJson('/api/top');
    await open(0, top.node);
  } catch (e) {
    say(e.message, true);
  }
}

function frameOf(view) {
  return document.querySelector('.view[data-view="' + view + '"] .frame');
}

// The picture's size in device pixels: what the browser shows it at.
function sizeOf(view) {
  const frame = frameOf(view);
  const ratio = window.devicePixelRatio || 1;
  let w = Math.round(frame.clientWidth * ratio), h = Math.round(frame.clientHeight * ratio);
  if (w < 16 || h < 16) { w = 400; h = 300; }
  return { w: Math.min(w, 4096), h: Math.min(h, 4096) };
}

async function open(view, node) {
  state.nodes[view] = node;
  for (let v = view + 1; v < 3; ++v) {
    state.nodes[v] = 0;
    state.maps[v] = '';
    const frame = frameOf(v);
    frame.querySelector('img').removeAttribute('src');
    frame.querySelector('img').dataset.node = '';
    frame.dataset.ready = '';
    clear(frame.querySelector('svg'));
  }
  state.current = view;
  await draw(view);
  showCurrent();
}

function showCurrent() {
  document.querySelectorAll('.view').forEach((figure) => {
    figure.classList.toggle('current', Number(figure.dataset.view) === state.current);
  });
  const crumbs = $('crumbs');
  clear(crumbs);
  ['Tank', 'Rack', 'Box'].forEach((name, view) => {
    if (!state.nodes[view]) return;
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = name;
    button.addEventListener('click', () => { state.current = view; showCurrent(); });
    crumbs.appendChild(button);
  });
}

async function draw(view, onlyWhenChanged) {
  const node = state.nodes[view];
  if (!node) return;
  const { w, h } = sizeOf(view);
  const query = 'node=' + node + '&view=' + view + '&w=' + w + '&h=' + h;
  const map = await getJson('/api/view?' + query);
  const text = JSON.stringify(map);
  if (onlyWhenChanged && text === state.maps[view]) return;
  state.maps[view] = text;
  const frame = frameOf(view);
  frame.dataset.ready = '';
  const img = frame.querySelector('img');
  await new Promise((resolve) => {
    img.onload = resolve;
    img.onerror = resolve;
    img.src = '/view.png?' + query + '&t=' + Date.now();
  });
  img.dataset.node = String(node);
  img.dataset.path = map.path;
  const svg = frame.querySelector('svg');
  clear(svg);
  svg.setAttribute('viewBox', '0 0 ' + w + ' ' + h);
  for (const element of map.elements) {
    const shape = document.createElementNS(svgNs, 'polygon');
    shape.setAttribute('points', element.points);
    shape.dataset.node = String(element.node);
    shape.dataset.label = element.label;
    shape.dataset.tip = element.tip;
    if (element.node === state.chosen) shape.classList.add('chosen');
    const title = document.createElementNS(svgNs, 'title');
    title.textContent = element.tip;
    shape.appendChild(title);
    shape.addEventListener('mousemove', (event) => showTip(element.tip, event));
    shape.addEventListener('mouseleave', hideTip);
    shape.addEventListener('click', () => choose(view, element));
    svg.appendChild(shape);
  }
  // The picture and its overlay are in place: what a test waits for.
  frame.dataset.ready = map.path;
  if (view === state.current || view === 2) showLegend(map.legend);
}

function showTip(text, event) {
  const tip = $('tip');
  tip.textContent = text;
  tip.hidden = false;
  tip.style.left = (event.clientX + 14) + 'px';
  tip.style.top = (event.clientY + 14) + 'px';
}

function hideTip() {
  $('tip').hidden = true;
}

function showLegend(legend) {
  const list = $('legend-list');
  clear(list);
  for (const entry of legend) {
    const item = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = entry.colour;
    item.appendChild(swatch);
    item.appendChild(document.createTextNode(entry.text));
    list.appendChild(item);
  }
}

async function choose(view, element) {
  hideTip();
  if (view < 2) {
    await open(view + 1, element.node).catch((e) => say(e.message, true));
    await details(element.node);
    return;
  }
  state.chosen = element.node;
  document.querySelectorAll('.frame svg polygon').forEach((shape) => {
    shape.classList.toggle('chosen', Number(shape.dataset.node) === element.node);
  });
  await details(element.node);
}

async function details(node) {
  const list = $('details-list');
  const history = $('history');
  try {
    const d = await getJson('/api/position?node=' + node);
    clear(list);
    clear(history);
    const row = (name, value) => {
      const dt = document.createElement('dt');
      dt.textContent = name;
      const dd = document.createElement('dd');
      dd.textContent = value;
      list.appendChild(dt);
      list.appendChild(dd);
    };
    row('path', d.path);
    row('node', String(d.node));
    row('kind', d.kind);
    if (d.code.trim()) row('bar code', d.code.trim());
    if (d.depth === 3) {
      if (d.sample) {
        row('sample', String(d.sample.id) + (d.sample.name ? ' ' + d.sample.name : ''));
        if (d.sample.code) row('sample code', d.sample.code);
        row('state', String(d.sample.state));
      } else {
        row('sample', 'free');
      }
      document.querySelectorAll('#put-form [name=position], #take-form [name=position], #move-form [name=from]')
        .forEach((input) => { input.value = d.path; });
    } else {
      row('holding samples', d.occupied + ' of ' + d.positions + ' tube positions');
      document.querySelector('#scan-form [name=box]').value = d.path;
    }
    for (const e of d.history || []) {
      const item = document.createElement('li');
      item.textContent = e.when + ' ' + e.action + ' by user ' + e.user + (e.from ? ' from ' + e.from : '') +
        (e.to ? ' to ' + e.to : '');
      history.appendChild(item);
    }
  } catch (e) {
    say(e.message, true);
  }
}

async function refresh(onlyWhenChanged) {
  for (let view = 0; view < 3; ++view) {
    if (state.nodes[view]) await draw(view, onlyWhenChanged).catch((e) => say(e.message, true));
  }
}

async function search(text) {
  try {
    const found = await getJson('/api/search?q=' + encodeURIComponent(text));
    const chain = found.chain;
    for (let view = 0; view < 3 && view < chain.length; ++view) {
      if (view === chain.length - 1 || state.nodes[view] !== chain[view]) {
        state.chosen = chain.length === 4 ? chain[3] : 0;
        await open(view, chain[view]);
      }
    }
    if (chain.length === 4) {
      state.chosen = chain[3];
      state.current = 2;
      await draw(2);
      showCurrent();
    }
    await details(found.node);
    say('found ' + found.path + ' by ' + found.by);
  } catch (e) {
    say(e.message, true);
  }
}

function formFields(form) {
  const fields = {};
  for (const input of form.querySelectorAll('input')) fields[input.name] = input.value.trim();
  return fields;
}

async function change(action, form) {
  try {
    const result = await post('/api/' + action, formFields(form));
    say(result.done);
    await refresh(false);
    if (state.chosen) await details(state.chosen);
  } catch (e) {
    say(e.message, true);
  }
}

document.addEventListener('DOMContentLoaded', () => {
  $('login-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    $('login-error').textContent = '';
    try {
      await post('/login', { name: $('login-name').value, password: $('login-password').value,
        key: $('login-key').value });
      $('login-password').value = '';
      await start();
    } catch (e) {
      $('login-error').textContent = e.message;
    }
  });
  $('logout').addEventListener('click', async () => {
    await post('/logout', {}).catch(() => {});
    await showLogin();
  });
  $('log-in-again').addEventListener('click', async () => {
    await post('/logout', {}).catch(() => {});
    await showLogin();
  });
  $('search-form').addEventListener('submit', (event) => {
    event.preventDefault();
    search($('search').value.trim());
  });
  for (const action of ['put', 'take', 'move', 'scan']) {
    const form = $(action + '-form');
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      change(action, form);
    });
  }
  let resizing = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(() => refresh(false), 250);
  });
  // The watch: what others change is drawn within a few seconds.
  setInterval(() => { if (state.me && !document.hidden) refresh(true); }, 3000);
  start();
});
