// The load of bench_serve.sh: simulated browser sessions against a running
// `qevstore serve`, on loopback only, bounded in count and time.
//
//   node serve_load.mjs pages URL SESSIONS SECONDS        box pages and searches; prints the latencies
//   node serve_load.mjs watch URL SESSIONS SECONDS        the page's watch: each session's box every 3 s
//   node serve_load.mjs lag URL COUNT QEVSTORE ARGS...    writes on the primary, seen through the server
//
// Each session logs in as user1 (QEV_PASSWORD) with a connection of its own.
import http from 'node:http';
import { execFileSync } from 'node:child_process';

const [mode, base, countText, ...rest] = process.argv.slice(2);
const url = new URL(base);
if (url.hostname !== '127.0.0.1' && url.hostname !== 'localhost') throw new Error('loopback only');
const count = Number(countText);

function call(agent, method, path, cookie, body) {
  return new Promise((resolve, reject) => {
    const headers = {};
    if (cookie) headers.Cookie = cookie;
    if (body !== undefined) {
      headers['Content-Type'] = 'application/x-www-form-urlencoded';
      headers['Content-Length'] = Buffer.byteLength(body);
    }
    const request = http.request({ host: url.hostname, port: url.port, method, path, agent, headers }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
        body: Buffer.concat(chunks) }));
    });
    request.setTimeout(30000, () => request.destroy(new Error('timed out')));
    request.on('error', reject);
    if (body !== undefined) request.write(body);
    request.end();
  });
}

async function session() {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 2 });
  const login = await call(agent, 'POST', '/login', '', 'name=user1&password=' +
    encodeURIComponent(process.env.QEV_PASSWORD || ''));
  if (login.status !== 200) throw new Error('login: ' + login.status + ' ' + login.body);
  const cookie = String(login.headers['set-cookie']).split(';')[0];
  const me = await call(agent, 'GET', '/api/me', cookie);
  return { agent, cookie, csrf: JSON.parse(me.body.toString()).csrf };
}

// Logs the session out (the server keeps a connection for each login) and
// closes its sockets.
async function end(s) {
  await new Promise((resolve) => {
    const request = http.request({ host: url.hostname, port: url.port, method: 'POST', path: '/logout', agent: s.agent,
      headers: { Cookie: s.cookie, 'X-CSRF-Token': s.csrf, 'Content-Length': 0 } }, (response) => {
      response.resume();
      response.on('end', resolve);
    });
    request.on('error', resolve);
    request.end();
  });
  s.agent.destroy();
}

async function json(s, path) {
  const r = await call(s.agent, 'GET', path, s.cookie);
  if (r.status !== 200) throw new Error(path + ': ' + r.status + ' ' + r.body);
  return JSON.parse(r.body.toString());
}

// Every box of tank 1, from the overlays.
async function boxes(s) {
  const tank = await json(s, '/api/view?node=1&view=0&w=640&h=480');
  const all = [];
  for (const rack of tank.elements) {
    const view = await json(s, '/api/view?node=' + rack.node + '&view=1&w=640&h=480');
    for (const box of view.elements) all.push(box.node);
  }
  return all;
}

const percentile = (sorted, p) => sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : NaN;

// count sessions; those whose login is refused are counted and left out.
async function sessionsOf(count) {
  const tried = await Promise.allSettled(Array.from({ length: count }, session));
  const refused = tried.filter((t) => t.status === 'rejected');
  if (refused.length) console.error(`${refused.length} of ${count} logins refused: ${refused[0].reason.message}`);
  if (refused.length === count) throw refused[0].reason;
  return { sessions: tried.filter((t) => t.status === 'fulfilled').map((t) => t.value), refused: refused.length };
}

if (mode === 'pages') {
  const seconds = Number(rest[0]);
  const { sessions, refused } = await sessionsOf(count);
  const all = await boxes(sessions[0]);
  const pages = [], searches = [];
  let errors = 0;
  const seen = new Set();
  // Counts a failed answer; each kind of failure is printed once.
  const error = (r) => {
    ++errors;
    const text = r.status + ' ' + r.body.toString().slice(0, 200);
    if (!seen.has(text) && seen.size < 5) console.error('answered ' + text);
    seen.add(text);
  };
  const until = Date.now() + seconds * 1000;
  await Promise.all(sessions.map(async (s, n) => {
    for (let i = 0; Date.now() < until; ++i) {
      const box = all[(n * 7 + i) % all.length];
      const q = 'node=' + box + '&view=2&w=640&h=480';
      const start = process.hrtime.bigint();
      try {
        // A box page: the picture and its overlay, asked for together as the page does.
        const [map, png] = await Promise.all([call(s.agent, 'GET', '/api/view?' + q, s.cookie),
          call(s.agent, 'GET', '/view.png?' + q, s.cookie)]);
        for (const r of [map, png]) if (r.status !== 200) error(r);
        pages.push(Number(process.hrtime.bigint() - start) / 1e6);
        if (i % 5 === 4) {
          const t = process.hrtime.bigint();
          const r = await call(s.agent, 'GET', '/api/search?q=BENCH' + ((n + i) % 40), s.cookie);
          if (r.status !== 200 && r.status !== 404) error(r);
          searches.push(Number(process.hrtime.bigint() - t) / 1e6);
        }
      } catch (e) {
        error({ status: 0, body: e.message });
      }
    }
  }));
  pages.sort((a, b) => a - b);
  searches.sort((a, b) => a - b);
  console.log(`sessions ${count}: box pages ${pages.length} (${(pages.length / seconds).toFixed(0)}/s), median ` +
    `${percentile(pages, 0.5).toFixed(1)} ms, p99 ${percentile(pages, 0.99).toFixed(1)} ms; searches ` +
    `${searches.length}, median ${percentile(searches, 0.5).toFixed(1)} ms, p99 ` +
    `${percentile(searches, 0.99).toFixed(1)} ms; errors ${errors}` + (refused ? `; logins refused ${refused}` : ''));
  await Promise.all(sessions.map(end));
} else if (mode === 'watch') {
  const seconds = Number(rest[0]);
  const { sessions } = await sessionsOf(count);
  const all = await boxes(sessions[0]);
  const until = Date.now() + seconds * 1000;
  let errors = 0;
  await Promise.all(sessions.map(async (s, n) => {
    // Spread over the interval, as desktops started at different times.
    await new Promise((r) => setTimeout(r, (n * 3000) / count));
    while (Date.now() < until) {
      const q = 'node=' + all[n % all.length] + '&view=2&w=640&h=480';
      const r = await call(s.agent, 'GET', '/api/view?' + q, s.cookie).catch(() => ({ status: 0 }));
      if (r.status !== 200) ++errors;
      await new Promise((r) => setTimeout(r, 3000));
    }
  }));
  console.log(`watchers ${count}: errors ${errors}`);
  await Promise.all(sessions.map(end));
} else if (mode === 'lag') {
  const [qevstore, ...args] = rest;
  const s = await session();
  const lags = [];
  for (let i = 0; i < count; ++i) {
    const code = 'LAG' + process.pid + 'x' + i;
    execFileSync(qevstore, ['sample', 'put', '1/R08/B05/' + ['F', 'G', 'H', 'I'][i % 4] + (6 + Math.floor(i / 4)),
      '--id', String(900000 + i), '--code', code, ...args], { stdio: 'ignore' });
    const written = process.hrtime.bigint();
    for (;;) {
      const r = await call(s.agent, 'GET', '/api/search?q=' + code, s.cookie);
      if (r.status === 200) break;
      await new Promise((r) => setTimeout(r, 1));
    }
    lags.push(Number(process.hrtime.bigint() - written) / 1e6);
  }
  lags.sort((a, b) => a - b);
  console.log(`write on the primary to seen through the standby: median ${percentile(lags, 0.5).toFixed(1)} ms ` +
    `of ${count} (min ${lags[0].toFixed(1)}, max ${lags[lags.length - 1].toFixed(1)})`);
  await end(s);
}
