// The bridge's figures, printed (scripts/measure-bridge): feedback latency from one peer's write to
// a subscriber, the deliveries per second per address under a fader stream, and the CPU of
// kredit-cli serve idle with two subscribers.
import fs from 'node:fs';
import { Peer, Rig, now, sleep, until } from './rig.mjs';

const seconds = Number(process.env.IDLE_SECONDS || 20);
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const pct = (xs, p) => sorted(xs)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
const ticks = (pid) => {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(f[11]) + Number(f[12]); // utime + stime, in clock ticks (100 a second)
};
const threadTicks = (pid) =>
  Object.fromEntries(
    fs.readdirSync(`/proc/${pid}/task`).map((t) => {
      const stat = fs.readFileSync(`/proc/${pid}/task/${t}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const f = stat.split(') ')[1].split(' ');
      return [`${name} (${t})`, Number(f[11]) + Number(f[12])];
    }),
  );

async function latency() {
  const rig = new Rig();
  await rig.addAmp('RACK-1');
  await rig.addAmp('RACK-2');
  await rig.serve();
  const sub = await Peer.open(rig);
  const writer = await Peer.open(rig);
  sub.send('/kr/subscribe', ['i', 10]);
  await until(() => sub.of('/kr/2/peaklimit').length === 1);
  await sleep(200);
  const samples = [];
  for (let k = 0; k < 200; ++k) {
    if (k % 40 === 0) sub.send('/kr/subscribe', ['i', 10]);
    const address = `/kr/${1 + (k % 2)}/channel/1/xover/gain`;
    // Each address in steps of 0.5 dB up and down (an operator's cap lets each through).
    const j = Math.floor(k / 2) % 10;
    const value = -6 + 0.5 * (j < 5 ? j : 10 - j);
    const from = sub.messages.length;
    const sent = writer.send(address, ['f', value]);
    const ok = await until(() => sub.messages.slice(from).some((m) => m.address === address && Math.abs(m.args[0] - value) < 0.01), 2000);
    if (ok) samples.push(sub.messages.slice(from).find((m) => m.address === address && Math.abs(m.args[0] - value) < 0.01).t - sent);
    await sleep(50);
  }
  console.log(`feedback latency (a write of another client to a subscriber, two amplifiers, 200 changes 50 ms apart): median ${pct(samples, 50).toFixed(2)} ms, 95th percentile ${pct(samples, 95).toFixed(2)} ms, worst ${Math.max(...samples).toFixed(2)} ms, ${200 - samples.length} not told`);
  sub.close();
  writer.close();
  await rig.stop();
}

async function faderStream() {
  const rig = new Rig();
  const amp = await rig.addAmp('RACK-1', ['--latency-ms', '10']);
  await rig.serve();
  const sub = await Peer.open(rig);
  const fader = await Peer.open(rig);
  sub.send('/kr/subscribe', ['i', 10]);
  await until(() => sub.of('/kr/1/peaklimit').length === 1);
  await sleep(200);
  sub.messages.length = 0;
  const before = amp.received('/channel/1/xover/gain').length;
  const valueAt = (k) => -6 + 0.1 * (k % 100 < 50 ? k % 100 : 100 - (k % 100));
  const start = now();
  for (let k = 0; k < 1000; ) {
    while (k < 1000 && start + k * 2 <= now()) fader.send('/kr/1/channel/1/xover/gain', ['f', valueAt(k++)]);
    await sleep(Math.max(0, start + k * 2 - now()));
  }
  const streamed = (now() - start) / 1000;
  await sleep(500);
  const told = sub.of('/kr/1/channel/1/xover/gain');
  const times = told.map((m) => m.t);
  let busiest = 0;
  for (const t of times) busiest = Math.max(busiest, times.filter((u) => u >= t && u < t + 1000).length);
  const gaps = times.slice(1).map((t, k) => t - times[k]);
  console.log(`fader stream: 1000 messages in ${streamed.toFixed(2)} s to one address; the amplifier (answering after 10 ms) was sent ${amp.received('/channel/1/xover/gain').length - before}; the subscriber was told ${told.length}, ${(told.length / streamed).toFixed(1)} a second on average, ${busiest} in its busiest second, the shortest gap ${Math.min(...gaps).toFixed(1)} ms; the last told ${told.at(-1).args[0].toFixed(1)} dB for the last sent ${valueAt(999).toFixed(1)} dB`);
  sub.close();
  fader.close();
  await rig.stop();
}

async function idle() {
  const rig = new Rig();
  await rig.addAmp('RACK-1');
  await rig.addAmp('RACK-2');
  await rig.serve();
  const pid = rig.server.child.pid;
  const measure = async (label, subscribers) => {
    const renew = () => subscribers.forEach((s) => s.send('/kr/subscribe', ['i', 10]));
    renew();
    await sleep(1000);
    const t0 = ticks(pid);
    const th0 = threadTicks(pid);
    const start = now();
    for (let s = 0; s < seconds; s += 5) {
      await sleep(Math.min(5, seconds - s) * 1000);
      renew();
    }
    const wall = (now() - start) / 1000;
    const used = (ticks(pid) - t0) / 100;
    const th1 = threadTicks(pid);
    const threads = Object.keys(th1)
      .map((k) => [k, ((th1[k] - (th0[k] || 0)) / 100 / wall) * 100])
      .filter(([, p]) => p > 0)
      .map(([k, p]) => `${k} ${p.toFixed(2)} %`)
      .join(', ');
    const told = subscribers.reduce((n, s) => n + s.messages.length, 0);
    console.log(`kredit-cli serve idle, two amplifiers, ${label}: ${((used / wall) * 100).toFixed(2)} % of a core over ${wall.toFixed(0)} s (${threads || 'no thread measurable'}); ${told} messages delivered`);
  };
  await measure('no subscriber', []);
  const subs = [await Peer.open(rig), await Peer.open(rig)];
  await measure('two subscribers (meters to each at 10 a second per amplifier)', subs);
  subs.forEach((s) => s.close());
  await rig.stop();
}

await latency();
await faderStream();
await idle();
