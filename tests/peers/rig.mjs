// What the peer tests share: emulated amplifiers (krv-emulator, one process each, so that one can
// be unplugged), kredit-cli serve on a free port, and OSC peers of osc.js on 127.0.0.x.
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import osc from 'osc';

export const cli = process.env.KREDIT_CLI;
export const emulatorPath = process.env.KRV_EMULATOR;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const now = () => performance.now();

/** Waits until `check()` holds, looking every 5 ms; false after `ms`. */
export async function until(check, ms = 3000) {
  const end = now() + ms;
  for (;;) {
    if (check()) return true;
    if (now() >= end) return false;
    await sleep(5);
  }
}

/** A free UDP port of 127.0.0.1 (for a program that must be told one). */
export async function freePort() {
  const s = dgram.createSocket('udp4');
  await new Promise((resolve) => s.bind(0, '127.0.0.1', resolve));
  const { port } = s.address();
  await new Promise((resolve) => s.close(resolve));
  return port;
}

/** A program started by a test, its output kept line by line. */
class Program {
  constructor(file, args, env) {
    this.lines = [];
    this.out = [];
    this.child = spawn(file, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    const keep = (stream, into) => {
      let rest = '';
      stream.setEncoding('utf8');
      stream.on('data', (d) => {
        rest += d;
        const parts = rest.split('\n');
        rest = parts.pop();
        for (const l of parts) into.push({ line: l, t: now() });
      });
    };
    keep(this.child.stderr, this.lines);
    keep(this.child.stdout, this.out);
  }
  async stop(signal = 'SIGTERM') {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill(signal);
    return this.exited;
  }
}

/** One emulated amplifier on the rig's bus. */
export class Amp extends Program {
  constructor(bus, socket, name, extra = []) {
    super(emulatorPath, ['--socket', path.join(bus, socket), '--name', name, '--verbose', ...extra], {});
    this.socket = path.join(bus, socket);
  }
  /** Messages the amplifier received for `address` ("<- /channel/1/xover/gain -3"), as argument texts. */
  received(address) {
    const marker = `<- ${address}`;
    return this.lines.filter((l) => l.line.includes(marker + ' ') || l.line.endsWith(marker)).map((l) => l.line.slice(l.line.indexOf(marker) + marker.length).trim());
  }
  /** Every message received but meter requests. */
  writes() {
    return this.lines.filter((l) => l.line.includes('<- /') && !l.line.includes('<- /meter')).map((l) => l.line.slice(l.line.indexOf('<- ') + 3));
  }
}

/** A temporary folder with a bus, emulated amplifiers and kredit-cli serve over them. */
export class Rig {
  constructor() {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kr-bridge-'));
    this.bus = path.join(this.dir, 'bus');
    this.state = path.join(this.dir, 'state');
    fs.mkdirSync(this.bus);
    this.amps = [];
  }

  async addAmp(name, extra = []) {
    const amp = new Amp(this.bus, `amp${this.amps.length}.sock`, name, extra);
    this.amps.push(amp);
    if (!(await until(() => fs.existsSync(amp.socket)))) throw new Error(`krv-emulator did not start: ${amp.lines.map((l) => l.line).join('\n')}`);
    return amp;
  }

  /** Starts serve with `args`; resolves once it listens and every amplifier is online. */
  async serve(args = [], { online = this.amps.length } = {}) {
    this.server = new Program(cli, ['serve', '--osc', '127.0.0.1:0', ...args], {
      KRSERIES_VHID_DIR: this.bus,
      XDG_STATE_HOME: this.state,
    });
    const listening = await until(() => this.server.out.some((l) => l.line.startsWith('listening on udp ')), 10000);
    if (!listening) throw new Error(`serve did not listen: ${this.server.lines.map((l) => l.line).join('\n')}`);
    const line = this.server.out.find((l) => l.line.startsWith('listening on udp ')).line;
    this.port = Number(line.slice(line.lastIndexOf(':') + 1));
    // Online: a peer asks for the list until every amplifier says so (each one counted once,
    // however many lists have named it).
    const probe = await Peer.open(this);
    const ready = await until(() => {
      probe.send('/kr/list');
      return new Set(probe.messages.filter((m) => m.address === '/kr/amp' && m.args[3] === 'online').map((m) => m.args[0])).size >= online;
    }, 10000);
    probe.close();
    if (!ready) throw new Error(`the amplifiers did not come online: ${this.server.lines.map((l) => l.line).join('\n')}`);
  }

  /** The remote-write log of the run. */
  log() {
    const folder = path.join(this.state, 'KR Edit');
    return fs.readdirSync(folder).map((f) => fs.readFileSync(path.join(folder, f), 'utf8')).join('');
  }

  async stop() {
    if (this.server) this.stopped = await this.server.stop();
    for (const a of this.amps) await a.stop();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

/** Runs `fn` with a rig of its own, stopped (its programs ended, its folder removed) however
    `fn` ends. */
export async function withRig(fn) {
  const rig = new Rig();
  try {
    return await fn(rig);
  } finally {
    await rig.stop();
  }
}

/** An OSC peer (osc.js) bound to `host` on a free port, sending to the rig's bridge. */
export class Peer {
  static async open(rig, host = '127.0.0.1') {
    const p = new Peer(rig, host);
    await new Promise((resolve, reject) => {
      p.port.once('ready', resolve);
      p.port.once('error', reject);
      p.port.open();
    });
    p.localPort = p.port.socket.address().port;
    // A peer a failed test left open keeps the test runner from ending.
    p.port.socket.unref();
    return p;
  }

  constructor(rig, host) {
    this.messages = [];
    this.port = new osc.UDPPort({ localAddress: host, localPort: 0, remoteAddress: '127.0.0.1', remotePort: rig.port, metadata: true });
    this.port.on('message', (m) => this.messages.push({ address: m.address, args: m.args.map((a) => a.value), types: m.args.map((a) => a.type).join(''), t: now() }));
    this.port.on('error', () => {});
  }

  /** Sends `address` with arguments given as [type, value] pairs (none: a read). */
  send(address, ...args) {
    this.port.send({ address, args: args.map(([type, value]) => ({ type, value })) });
    return now();
  }

  /** The messages received for `address` (an exact address or a test). */
  of(address) {
    return this.messages.filter((m) => (typeof address === 'function' ? address(m.address) : m.address === address));
  }

  /** Waits for a message for `address` whose arguments pass `test`. */
  async waitFor(address, test = () => true, ms = 3000) {
    let found;
    await until(() => (found = this.of(address).find((m) => test(m.args))) !== undefined, ms);
    return found;
  }

  close() {
    this.port.close();
  }
}

export const near = (a, b) => Math.abs(a - b) < 0.01;
