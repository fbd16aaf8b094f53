// The door in a browser terminal, as BBS web gateways show it: xterm.js in headless Chromium,
// the door's line bridged the way a gateway answers telnet (the door's bytes into the terminal,
// the terminal's data, keys and cursor reports alike, back to the door). A whole session runs
// twice, once with the gateway passing UTF-8 and once translating CP437 (as a host that
// translates for the door); TARVELIN_CHARSET=auto lets the terminal itself answer which. At every
// stop of the session the terminal's 80x25 cells (character, colours) and cursor are compared
// with the door's own screen model of the same stream (screen_model); a mismatch leaves a
// screenshot and both screens in the output directory. With --terminal tmux the same session
// runs on the pane of a private tmux server instead (tmux answers the question in UTF-8).
//
//   node session_test.mjs --door BIN --nlc BIN --model BIN --source DIR --out DIR
//                         [--terminal xterm.js|tmux]
//
// Exit status 0 when every check holds, 1 when one fails, 77 (skipped, with a one-line reason)
// when Chromium, xterm.js or puppeteer-core (tmux for --terminal tmux) is not installed.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
options.terminal ??= 'xterm.js';
for (const name of ['door', 'nlc', 'model', 'source', 'out']) {
  if (!options[name]) {
    console.error(`usage: node session_test.mjs --door BIN --nlc BIN --model BIN --source DIR --out DIR [--terminal xterm.js|tmux]`);
    process.exit(2);
  }
  options[name] = path.resolve(options[name]);
}
if (!['xterm.js', 'tmux'].includes(options.terminal)) {
  console.error(`session_test.mjs: --terminal is xterm.js or tmux`);
  process.exit(2);
}

function skip(reason) {
  console.log(`browser terminal test skipped: ${reason}`);
  process.exit(77);
}

function findChromium() {
  if (process.env.TARVELIN_CHROMIUM) return process.env.TARVELIN_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  return null;
}

const xtermScript = path.join(here, 'node_modules/@xterm/xterm/lib/xterm.js');
const xtermStyle = path.join(here, 'node_modules/@xterm/xterm/css/xterm.css');
let puppeteer, chromium;
if (options.terminal === 'tmux') {
  if (spawnSync('tmux', ['-V']).status !== 0) skip('tmux is not installed (scripts/bootstrap installs it)');
} else {
  if (!fs.existsSync(xtermScript)) skip('@xterm/xterm is not installed in tests/browser (scripts/bootstrap)');
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch {
    skip('puppeteer-core is not installed in tests/browser (scripts/bootstrap)');
  }
  chromium = findChromium();
  if (!chromium) skip('no chromium on PATH (scripts/bootstrap installs Debian\'s chromium)');
}

// ---- The node: the demo's drop files for a caller with graphics, a list of our own ----------

const cp437 = JSON.parse(spawnSync(options.model, ['--cp437'], { encoding: 'utf8' }).stdout);
const cp437Byte = new Map(cp437.map((cp, b) => [cp, b]).filter(([, b]) => b >= 128));

// Several pages of systems with BBS in their names, one and two rows each; the 10- and
// 11-character addresses of zone 2; a city with CP437 letters.
function nodelistText() {
  const lines = [
    ';A Browser terminal test list for Monday, January 4, 2027 -- Day number 004 : 00000',
    'Zone,2,Europe,Europe,Zone_Coordinator,-Unpublished-,300,CM,INA:zc2.example.eu,IBN',
    'Host,5020,Net_5020_Host,Moscow,Olga_Eriksson,-Unpublished-,300,CM,IBN,INA:nc.net5020.example.ru',
    ',1042,Hoth_BBS,Moscow,Ivan_Novak,7-495-5550142,33600,CM,V34',
    ',11200,Sith_Lords_BBS,Moscow,Olga_Berger,7-495-5551120,33600,CM,V34',
    ',11201,Dark_Side_BBS,St._Petersburg,Olga_Berger,-Unpublished-,300,CM,IBN:ds.example.ru',
    'Host,24554,Net_24554_Host,Stockholm,Nils_Berg,-Unpublished-,300,CM,IBN:nc.example.se',
    ',12345,Long_Address_BBS,Stockholm,Nils_Berg,46-8-555-1234,33600,CM,V34',
    'Host,201,Net_201_Host,V\x84xj\x94,Sven_Lund,-Unpublished-,300,CM,IBN:nc.example.se',
    ',7,Smaland_Point,V\x84xj\x94,Sven_Lund,46-470-555-0007,33600,CM,V34',
    'Host,240,Net_240_Host,Bremen,Tomas_Eriksson,-Unpublished-,300,CM,IBN:nc.net240.example.de',
  ];
  const cities = ['Bremen', 'Hamburg', 'Mainz', 'Bonn', 'Amsterdam', 'Antwerpen', 'Roma', 'Praha'];
  for (let i = 1; i <= 40; ++i) {
    const city = cities[i % cities.length];
    lines.push(i % 3 === 0
      ? `,${1000 + i},Bay_${i}_BBS,${city},Sysop_${i},-Unpublished-,300,CM,IBN:f${1000 + i}.n240.example.de:24555`
      : `,${1000 + i},Bay_${i}_BBS,${city},Sysop_${i},49-421-555-${1000 + i},33600,CM,V34`);
  }
  return lines.join('\r\n') + '\r\n\x1a';
}

function makeNode() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelin-browser-'));
  const demo = path.join(options.source, 'demo/node');
  for (const name of ['TARVELIN.CFG', 'EXITINFO.BBS'])
    fs.copyFileSync(path.join(demo, name), path.join(dir, name));
  // A caller's session on COM1 with graphics, as the demo's drop file says otherwise.
  const dorinfo = fs.readFileSync(path.join(demo, 'DORINFO1.DEF'), 'latin1').replace('COM0\r', 'COM1\r');
  fs.writeFileSync(path.join(dir, 'DORINFO1.DEF'), dorinfo, 'latin1');
  fs.writeFileSync(path.join(dir, 'NODELIST.004'), nodelistText(), 'latin1');
  const nlc = spawnSync(options.nlc, ['--internet', '-o', path.join(dir, 'QNL_DAT.BBS'), path.join(dir, 'NODELIST.004')],
    { encoding: 'utf8' });
  if (nlc.status !== 0) throw new Error(`tarvelin-nlc failed: ${nlc.stderr}`);
  return dir;
}

// ---- The terminal --------------------------------------------------------------------------

const failures = [];
let checks = 0;
function check(ok, what) {
  ++checks;
  if (!ok) failures.push(what);
  return ok;
}

const launchArgs = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
// Chromium refuses to start as root with its sandbox; anyone else keeps it.
if (process.geteuid?.() === 0) launchArgs.push('--no-sandbox');

// PC colours from the ANSI ones: the door's SGR 3x/4x digits are ANSI's.
const kPcOfAnsi = [0, 4, 2, 6, 1, 5, 3, 7];

async function readTerminal(page) {
  return page.evaluate(() => {
    const buffer = window.term.buffer.active;
    const cells = [];
    for (let y = 0; y < 25; ++y) {
      const line = buffer.getLine(buffer.baseY + y);
      for (let x = 0; x < 80; ++x) {
        const c = line.getCell(x);
        cells.push({
          ch: c.getChars() === '' ? ' ' : c.getChars(),
          fg: c.isFgDefault() ? -1 : c.isFgPalette() ? c.getFgColor() : -2,
          bg: c.isBgDefault() ? -1 : c.isBgPalette() ? c.getBgColor() : -2,
          bold: c.isBold() !== 0,
          blink: c.isBlink() !== 0,
        });
      }
    }
    return { cells, cursor: [buffer.cursorX, buffer.cursorY] };
  });
}

// A terminal cell as the PC's colours: -1 for the terminal's own (default) colour.
function pcColours(cell) {
  const pc = (ansi) => (ansi < 0 ? ansi : ansi < 8 ? kPcOfAnsi[ansi] : kPcOfAnsi[ansi - 8] + 8);
  let fg = pc(cell.fg);
  if (fg >= 0 && fg < 8 && cell.bold) fg += 8;
  return { fg, bg: cell.bg >= 8 ? -3 : pc(cell.bg), blink: cell.blink };
}

function screenText(cells) {
  const rows = [];
  for (let y = 0; y < 25; ++y) rows.push(cells.slice(y * 80, y * 80 + 80).map((c) => c.ch).join(''));
  return rows.join('\n');
}

// The door's line as a web gateway bridges it: the door's standard input and output (a
// socketpair each) to and from xterm.js in the page.
class BrowserTerminal {
  constructor(page, form) {
    this.page = page;
    this.name = form;  // 'utf-8' or 'cp437': what the gateway passes
    this.utf8 = form === 'utf-8';
    this.feeding = Promise.resolve();
  }

  start(session, nodeDir, env) {
    this.door = spawn(options.door, [], { cwd: nodeDir, env, stdio: ['pipe', 'pipe', 'pipe'] });
    session.exited = new Promise((resolve) => {
      // 'close', not 'exit': the door's last bytes are read by then.
      this.door.on('close', (code) => resolve(code));
      this.door.on('error', (e) => resolve(`not started: ${e.message}`));
    });
    this.door.stderr.on('data', (d) => { session.errors += d; });
    this.door.stdout.on('data', (bytes) => {
      this.firstBytesAt ??= Date.now();
      // In the CP437 form the gateway shows each byte as its CP437 character.
      const data = this.utf8 ? [...bytes]
        : [...bytes].map((b) => (b < 128 ? String.fromCharCode(b) : String.fromCodePoint(cp437[b]))).join('');
      this.feeding = this.feeding.then(() => this.page.evaluate((d) => window.feed(d), data));
      session.arrived(bytes);
    });
  }

  // What the terminal sends: in the CP437 form the gateway turns its characters into CP437.
  fromTerminal(data) {
    this.reports = (this.reports ?? 0) + (data.match(/\x1b\[\d+;\d+R/g) ?? []).length;
    if (this.reports >= 2) this.answeredAt ??= Date.now();
    if (this.utf8) {
      this.door.stdin.write(Buffer.from(data, 'utf8'));
      return;
    }
    const bytes = [...data].map((ch) => (ch.codePointAt(0) < 128 ? ch.codePointAt(0) : cp437Byte.get(ch.codePointAt(0)) ?? 63));
    this.door.stdin.write(Buffer.from(bytes));
  }

  settle() {
    return this.feeding;
  }

  // How long the terminal took to answer the character-set question (both cursor reports),
  // from the door's first bytes.
  answerMs() {
    return this.answeredAt === undefined ? Infinity : this.answeredAt - this.firstBytesAt;
  }

  async type(key) {
    if (key === '\r') await this.page.keyboard.press('Enter');
    else await this.page.keyboard.type(key);
  }

  read() {
    return readTerminal(this.page);
  }

  // Writes a character after the door's last byte, in whatever attributes the door left.
  async writeAfterTheDoor() {
    await this.page.evaluate(() => window.feed('X'));
  }

  async screenshot(file) {
    await this.page.screenshot({ path: file });
    return true;
  }

  stop() {
    if (this.door && this.door.exitCode === null) this.door.kill('SIGKILL');
  }
}

// A window title the shell sets after the door has ended: it marks the end of the door's bytes
// in what the pane pipes, and shows in no cell.
const kDoorDone = '\x1b]2;tarvelin-door-done\x07';

// The door on the pane of a private tmux server, its line the pane's terminal; what it sends is
// taken from the pane by pipe-pane, the screen by capture-pane. tmux speaks UTF-8 and answers
// the character-set question itself.
class TmuxTerminal {
  constructor() {
    this.name = 'tmux';
    this.utf8 = true;
    this.server = `tarvelin-browser-${process.pid}`;
  }

  tmux(...args) {
    const r = spawnSync('tmux', ['-L', this.server, '-f', '/dev/null', ...args],
      { encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8' } });
    if (r.status !== 0) throw new Error(`tmux ${args[0]}: ${r.stderr}`);
    return r.stdout;
  }

  start(session, nodeDir, env) {
    this.dir = nodeDir;
    const gate = path.join(nodeDir, 'gate'), after = path.join(nodeDir, 'after');
    this.stream = path.join(nodeDir, 'stream');
    this.code = path.join(nodeDir, 'code');
    spawnSync('mkfifo', [gate, after]);
    fs.writeFileSync(this.stream, '');
    const vars = Object.entries(env).map(([k, v]) => `${k}='${v}'`).join(' ');
    // The door starts once the pane's output is piped; after it, one X when asked for.
    // Bounded waits throughout, so a test killed half-way leaves no tmux server behind.
    const script = `timeout 60 cat '${gate}' >/dev/null; cd '${nodeDir}' && env -i ${vars} '${options.door}'; ` +
      `echo $? >'${this.code}'; printf '\\033]2;tarvelin-door-done\\007'; timeout 120 cat '${after}' >/dev/null; printf X; exec sleep 60`;
    this.tmux('new-session', '-d', '-x', '80', '-y', '25', 'sh', '-c', script);
    this.tmux('pipe-pane', '-O', '-t', '0', `cat >>'${this.stream}'`);
    fs.writeFileSync(gate, 'go\n');
    this.session = session;
    session.exited = this.waitForExit();
    this.poll = setInterval(() => this.take(), 20);
  }

  // What the pane has piped so far, up to the mark the shell prints after the door.
  take() {
    let bytes = fs.readFileSync(this.stream);
    const done = bytes.indexOf(kDoorDone);
    if (done >= 0) bytes = bytes.subarray(0, done);
    if (bytes.length > this.session.received.length) this.session.arrived(bytes.subarray(this.session.received.length));
    return done >= 0;
  }

  async waitForExit() {
    for (let i = 0; i < 1000; ++i) {
      if (fs.existsSync(this.code) && fs.readFileSync(this.code, 'utf8').endsWith('\n')) {
        this.ended = true;
        return Number(fs.readFileSync(this.code, 'utf8'));
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    return 'timeout';
  }

  // The pane's pipe reaches the file after the door has ended: once it has, wait for the mark
  // after the door's last byte, so the stream is whole.
  async settle() {
    if (!this.take() && this.ended)
      for (let i = 0; i < 500 && !this.take(); ++i) await new Promise((r) => setTimeout(r, 20));
  }

  async type(key) {
    if (key === '\r') this.tmux('send-keys', '-t', '0', 'Enter');
    else this.tmux('send-keys', '-t', '0', '-l', key);
  }

  // The pane's cells from capture-pane's text and SGR sequences. tmux leaves out the blanks at
  // the end of a row, so their background is not known.
  async read() {
    const lines = this.tmux('capture-pane', '-p', '-e', '-t', '0').split('\n');
    const cells = [];
    // The attributes carry over from one row to the next, as capture-pane writes them.
    let a = { fg: -1, bg: -1, bold: false, blink: false };
    for (let y = 0; y < 25; ++y) {
      const row = [];
      const text = lines[y] ?? '';
      for (let i = 0; i < text.length;) {
        const sgr = /^\x1b\[([0-9;]*)m/.exec(text.slice(i));
        if (sgr) {
          for (const p of sgr[1].split(';').map(Number)) {
            if (p === 0) a = { fg: -1, bg: -1, bold: false, blink: false };
            else if (p === 1) a.bold = true;
            else if (p === 5) a.blink = true;
            else if (p >= 30 && p <= 37) a.fg = p - 30;
            else if (p === 39) a.fg = -1;
            else if (p >= 40 && p <= 47) a.bg = p - 40;
            else if (p === 49) a.bg = -1;
            else if (p >= 90 && p <= 97) a.fg = p - 90 + 8;
          }
          i += sgr[0].length;
          continue;
        }
        const ch = String.fromCodePoint(text.codePointAt(i));
        row.push({ ch, ...a, known: true });
        i += ch.length;
      }
      while (row.length < 80) row.push({ ch: ' ', fg: -1, bg: -1, bold: false, blink: false, known: false });
      cells.push(...row.slice(0, 80));
    }
    const [x, y] = this.tmux('display', '-p', '-t', '0', '#{cursor_x} #{cursor_y}').trim().split(' ').map(Number);
    return { cells, cursor: [x, y] };
  }

  async writeAfterTheDoor() {
    fs.writeFileSync(path.join(this.dir, 'after'), 'go\n');
    for (let i = 0; i < 250; ++i) {
      if ((await this.read()).cells.some((c) => c.ch === 'X')) return;
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  async screenshot() {
    return false;
  }

  stop() {
    clearInterval(this.poll);
    try {
      this.tmux('kill-server');
    } catch {}
  }
}

class Session {
  constructor(terminal) {
    this.terminal = terminal;
    this.form = terminal.name;
    this.received = Buffer.alloc(0);
    this.mark = 0;
    this.waiters = [];
    this.errors = '';
  }

  start(nodeDir) {
    this.terminal.start(this, nodeDir,
      { PATH: process.env.PATH, TARVELIN_LINE: 'stdio', TARVELIN_CONSOLE: 'none', TARVELIN_CHARSET: 'auto' });
  }

  arrived(bytes) {
    this.received = Buffer.concat([this.received, bytes]);
    this.waiters = this.waiters.filter((w) => !w());
  }

  // Waits until one of the texts (latin1, as the door's bytes) has arrived after the last stop,
  // and the terminal has taken every byte so far. Gives the text that came first.
  async waitFor(texts, what) {
    const found = () => {
      const tail = this.received.toString('latin1', this.mark);
      let best = null;
      for (const t of texts) {
        const at = tail.indexOf(t);
        if (at >= 0 && (best === null || at < best.at)) best = { at, t };
      }
      if (best) this.mark += best.at + best.t.length;
      return best?.t ?? null;
    };
    let text = found();
    if (text === null) {
      text = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`${this.form}: ${what}: never came`)), 20000);
        this.waiters.push(() => {
          const t = found();
          if (t !== null) {
            clearTimeout(timer);
            resolve(t);
          }
          return t !== null;
        });
      });
    }
    await this.terminal.settle();
    return text;
  }

  async type(keys) {
    for (const key of keys) await this.terminal.type(key);
  }

  // The terminal's cells against the model of the same stream; the screen is given back.
  async compare(stop) {
    const terminal = await this.terminal.read();
    const model = JSON.parse(spawnSync(options.model, this.terminal.utf8 ? ['--utf8'] : [],
      { input: this.received, maxBuffer: 1 << 24 }).stdout.toString());
    const differences = [];
    for (let i = 0; i < 2000; ++i) {
      const t = terminal.cells[i];
      const [glyph, attr] = model.cells[i];
      const m = { ch: String.fromCodePoint(glyph), fg: attr & 15, bg: (attr >> 4) & 7, blink: (attr & 0x80) !== 0 };
      const c = pcColours(t);
      // A blank shows its background only (where the terminal tells it); a character its
      // colours as well.
      const same = t.ch === m.ch && (t.known === false || c.bg === m.bg) &&
        (m.ch === ' ' || (c.fg === m.fg && c.blink === m.blink));
      if (!same) {
        differences.push(`row ${Math.floor(i / 80) + 1} column ${(i % 80) + 1}: terminal ${JSON.stringify(t.ch)} fg ${c.fg} bg ${c.bg}` +
          `${c.blink ? ' blink' : ''}, model ${JSON.stringify(m.ch)} fg ${m.fg} bg ${m.bg}${m.blink ? ' blink' : ''}`);
      }
    }
    const cursorSame = terminal.cursor[0] === model.cursor[0] - 1 && terminal.cursor[1] === model.cursor[1] - 1;
    if (!cursorSame) differences.push(`cursor: terminal ${terminal.cursor.map((n) => n + 1)}, model ${model.cursor}`);
    if (!check(differences.length === 0, `${this.form}: ${stop}: ${differences.length} differences, first: ${differences.slice(0, 3).join('; ')}`)) {
      await this.keep(stop, terminal, model);
    }
    return terminal;
  }

  // On a failure: a screenshot, both screens as text, the stream.
  async keep(stop, terminal, model) {
    const base = path.join(options.out, `${this.form}-${stop.replace(/[^a-z0-9]+/gi, '-')}`);
    fs.mkdirSync(options.out, { recursive: true });
    const shot = await this.terminal.screenshot(`${base}.png`);
    const modelCells = model ? model.cells.map(([g]) => ({ ch: String.fromCodePoint(g) })) : null;
    fs.writeFileSync(`${base}.txt`, `terminal:\n${screenText(terminal.cells)}\n` +
      (modelCells ? `model:\n${screenText(modelCells)}\n` : ''));
    fs.writeFileSync(`${base}.stream`, this.received);
    console.log(`kept ${shot ? `${base}.png, ` : ''}${base}.txt`);
  }
}

const kPromptEnd = '\x1b[0;1;37;40m ';
const kMenuEnd = ']uit : \x1b[0;1;37;40m';
const kMore = 'More [Y/n]';

function rowsOf(terminal) {
  return screenText(terminal.cells).split('\n');
}

// A result row: its address in light red from the first column.
function resultRows(terminal) {
  const rows = [];
  for (let y = 0; y < 25; ++y) {
    const first = terminal.cells[y * 80];
    if (/[0-9]/.test(first.ch) && pcColours(first).fg === 12) rows.push(y);
  }
  return rows;
}

// Every column under its header: the city starts in column 33 (pink, a space before it).
function checkColumns(session, terminal, stop) {
  for (const y of resultRows(terminal)) {
    const before = terminal.cells[y * 80 + 31], city = terminal.cells[y * 80 + 32];
    check(before.ch === ' ' && city.ch !== ' ' && pcColours(city).fg === 13,
      `${session.form}: ${stop}: row ${y + 1} has its city off column 33: ${rowsOf(terminal)[y]}`);
  }
}

// The door waits 400 ms for the answer to its character-set question; a terminal slower than
// this (a machine under load) is taken for CP437, rightly. Such a run says nothing about the
// screens and is run again.
const kSlowAnswerMs = 300;

// The whole session on one terminal; every stop compared with the model. Gives the time the
// terminal took to answer when that was too slow for the run to count.
async function playSession(session) {
  const form = session.form;
  const node = makeNode();
  try {
    session.start(node);
    await session.waitFor([kPromptEnd], 'the search prompt');
    const answer = session.terminal.answerMs?.() ?? 0;
    if (answer > kSlowAnswerMs) return answer;
    let screen = await session.compare('banner');
    // The first screen is black from the first clear: no cell keeps the terminal's background.
    check(screen.cells.every((c) => c.known === false || pcColours(c).bg === 0),
      `${form}: banner: cells in the terminal's own background`);
    const accent = session.terminal.utf8 ? 'UTF-8' : 'CP437';

    // The Enter a host passes on after its menu: nothing happens; the prompt takes the text.
    await session.type(['\r', 'b', 'b', 's', '\r']);
    await session.waitFor([kMenuEnd], 'the field menu');
    screen = await session.compare('menu after an ignored Enter');
    check(!screenText(screen.cells).includes('String not found!'), `${form}: an empty search ran`);
    check(rowsOf(screen).some((r) => r.startsWith('Enter a search string (Q to Quit or ? for Help) BBS')),
      `${form}: the search text is not on the prompt's row`);

    // A Name search of several pages.
    await session.type(['a']);
    let pages = 0;
    for (;;) {
      const got = await session.waitFor([kMore, kPromptEnd], 'a page or the prompt');
      if (got === kPromptEnd) break;
      ++pages;
      screen = await session.compare(`name search page ${pages}`);
      checkColumns(session, screen, `name search page ${pages}`);
      await session.type(['y']);
    }
    check(pages >= 3, `${form}: the Name search gave ${pages} pages, not 3 or more`);
    await session.compare('after the name search');

    // Node searches: 10- and 11-character addresses keep the columns under the header.
    for (const [net, results] of [['5020', 4], ['24554', 2]]) {
      await session.type([...net, '\r']);
      await session.waitFor([kMenuEnd], 'the field menu');
      await session.type(['n']);
      await session.waitFor([kPromptEnd], `the prompt after the node search for ${net}`);
      screen = await session.compare(`node search ${net}`);
      checkColumns(session, screen, `node search ${net}`);
      check(resultRows(screen).length === results, `${form}: the node search for ${net} shows ${resultRows(screen).length} results`);
    }

    // A City search typed with accents: in CP437 the gateway sends 0x84 and 0x94.
    await session.type(['v', 'ä', 'x', 'j', 'ö', '\r']);
    await session.waitFor([kMenuEnd], 'the field menu');
    await session.type(['c']);
    await session.waitFor([kPromptEnd], 'the prompt after the city search');
    screen = await session.compare('city search');
    check(rowsOf(screen).some((r) => r.startsWith('201/7     Smaland Point         Växjö')),
      `${form}: Växjö typed in ${accent} found no Smaland Point`);
    // The terminal itself answered the character-set question: the door writes the city in
    // the form the terminal decodes.
    const city = Buffer.from(session.terminal.utf8 ? 'V\xc3\xa4xj\xc3\xb6' : 'V\x84xj\x94', 'latin1');
    check(session.received.includes(city), `${form}: the door did not choose ${accent}`);

    // Help, then Q.
    await session.type(['?', '\r']);
    await session.waitFor([kPromptEnd], 'the prompt after the help');
    await session.compare('help');
    await session.type(['q', '\r']);
    const code = await Promise.race([session.exited, new Promise((r) => setTimeout(() => r('timeout'), 20000))]);
    check(code === 0, `${form}: the door ended with ${code}: ${session.errors}`);
    await session.terminal.settle();
    await session.compare('end');
    // The terminal left as found: what follows the door is in the terminal's own colours.
    check(session.received.toString('latin1').endsWith('\x1b[0m'), `${form}: the door's last bytes are no reset`);
    await session.terminal.writeAfterTheDoor();
    const after = await session.terminal.read();
    const x = after.cells[after.cursor[1] * 80 + after.cursor[0] - 1];
    check(x.ch === 'X' && x.fg === -1 && x.bg === -1 && !x.bold && !x.blink,
      `${form}: after the door the terminal writes in ${JSON.stringify(x)}`);
    if (failures.length > 0 || process.env.TARVELIN_BROWSER_KEEP) await session.keep('last', after, null);
  } catch (e) {
    check(false, String(e.message || e));
    try {
      await session.keep('error', await session.terminal.read(), null);
    } catch {}
  } finally {
    session.terminal.stop();
    fs.rmSync(node, { recursive: true, force: true });
  }
}

// xterm.js 80x25 on a white page, in a white theme: a cell the door leaves in the terminal's
// own colours shows as such.
async function runInBrowser(browser, form) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  await page.setContent('<!doctype html><html><body style="margin:0;background:#fff"><div id="t"></div></body></html>');
  await page.addStyleTag({ path: xtermStyle });
  await page.addScriptTag({ path: xtermScript });
  await page.evaluate(() => {
    window.term = new window.Terminal({ cols: 80, rows: 25, theme: { background: '#ffffff', foreground: '#000000' } });
    window.term.open(document.getElementById('t'));
    window.term.focus();
    window.feed = (data) => new Promise((resolve) => window.term.write(typeof data === 'string' ? data : new Uint8Array(data), resolve));
  });
  const terminal = new BrowserTerminal(page, form);
  await page.exposeFunction('toDoor', (data) => terminal.fromTerminal(data));
  await page.evaluate(() => window.term.onData((data) => window.toDoor(data)));
  const slow = await playSession(new Session(terminal));
  await page.close();
  return slow;
}

async function runInBrowserUntilAnswered(browser, form) {
  for (let run = 1; run <= 3; ++run) {
    const slow = await runInBrowser(browser, form);
    if (slow === undefined) return;
    console.log(`${form}: the terminal answered the character-set question after ${slow} ms: run ${run} does not count`);
  }
  check(false, `${form}: the terminal never answered the character-set question within ${kSlowAnswerMs} ms`);
}

if (options.terminal === 'tmux') {
  await playSession(new Session(new TmuxTerminal()));
} else {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelin-chromium-'));
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: chromium,
      ignoreDefaultArgs: true,
      args: [...launchArgs, `--user-data-dir=${profile}`, 'about:blank'],
      pipe: true,
    });
    for (const form of ['utf-8', 'cp437']) await runInBrowserUntilAnswered(browser, form);
  } catch (e) {
    check(false, `chromium: ${e.message || e}`);
  } finally {
    if (browser) await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

for (const f of failures) console.log(`FAILED: ${f}`);
console.log(`${options.terminal === 'tmux' ? 'tmux' : 'browser'} terminal: ${checks - failures.length} passed, ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
