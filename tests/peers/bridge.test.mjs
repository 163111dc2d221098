// kredit-cli serve driven by OSC peers the project did not write: osc.js, and liblo's oscsend and
// oscdump, against several emulated amplifiers. Figures (feedback latency, deliveries under a
// fader stream) are printed, not asserted: the bounds asserted are the bridge's own rules.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { Peer, Rig, freePort, near, now, sleep, until, withRig } from './rig.mjs';

const lowest = (xs) => Math.min(...xs);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const isLevel = (a) => a.endsWith('/meter') || a.endsWith('/peaklimit');
const figure = (text) => console.log(`# figure: ${text}`);

describe('two amplifiers served as operate', () => {
  const rig = new Rig();
  let a, b, peer;
  before(async () => {
    // Answering after 10 ms, as a USB round trip may: a fader's stream outruns it.
    a = await rig.addAmp('RACK-1', ['--latency-ms', '10']);
    b = await rig.addAmp('RACK-2', ['--latency-ms', '10']);
    await rig.serve();
    peer = await Peer.open(rig);
  });
  after(async () => {
    peer?.close(); // none when the rig did not start
    await rig.stop();
  });

  test('writes reach only their amplifier, by position or by name, and are logged', async () => {
    peer.send('/kr/1/channel/1/xover/gain', ['f', -3]);
    peer.send('/kr/2/channel/1/xover/gain', ['f', -6]);
    peer.send('/kr/RACK-2/channel/2/peq/3', ['s', 'PEQ'], ['f', 1000], ['f', -3], ['f', 1]);
    assert.ok(
      await until(() => a.received('/channel/1/xover/gain').includes('-3') && b.received('/channel/1/xover/gain').includes('-6')),
      `told ${JSON.stringify(peer.messages)}; the amplifiers got ${a.received('/channel/1/xover/gain')} and ${b.received('/channel/1/xover/gain')}; serve said ${rig.server.lines.map((l) => l.line).join(' | ')}`,
    );
    assert.ok(await until(() => b.received('/channel/2/peq/3').length === 2));
    assert.deepEqual(a.received('/channel/1/xover/gain'), ['', '-3']); // the query going online, then the write
    assert.deepEqual(b.received('/channel/1/xover/gain'), ['', '-6']);
    assert.deepEqual(a.received('/channel/2/peq/3'), ['']);
    const log = rig.log();
    assert.match(log, new RegExp(`127\\.0\\.0\\.1:${peer.localPort} operate /kr/1/channel/1/xover/gain \\(amplifier 1 RACK-1\\): /channel/1/xover/gain \\+0\\.0 -> -3\\.0`));
    assert.match(log, /\/kr\/RACK-2\/channel\/2\/peq\/3 \(amplifier 2 RACK-2\): \/channel\/2\/peq\/3 PEQ 200\.0 \+0\.0 1\.00 -> PEQ 1k00 -3\.0 1\.00/);
  });

  test('reads answer the sender at its port; the list names every amplifier', async () => {
    const other = await Peer.open(rig);
    other.send('/kr/1/channel/1/xover/gain');
    other.send('/kr/RACK-2/channel/2/peq/3');
    other.send('/kr/list');
    const gain = await other.waitFor('/kr/1/channel/1/xover/gain');
    const band = await other.waitFor('/kr/RACK-2/channel/2/peq/3');
    assert.ok(await until(() => other.of('/kr/amp').length === 2));
    assert.deepEqual(gain.args, [-3]);
    assert.equal(band.types, 'sfff');
    assert.equal(band.args[0], 'PEQ');
    assert.ok(Math.abs(band.args[1] - 1000) < 1 && near(band.args[2], -3) && near(band.args[3], 1));
    assert.deepEqual(other.of('/kr/amp').map((m) => m.args), [
      [1, 'RACK-1', 'KRV400X', 'online'],
      [2, 'RACK-2', 'KRV400X', 'online'],
    ]);
    assert.equal(peer.of('/kr/1/channel/1/xover/gain').length, 0); // the reply went to its sender only
    other.close();
  });

  test('a subscription gets the snapshot, then exactly the changes made by another client', async () => {
    const sub = await Peer.open(rig);
    sub.send('/kr/subscribe', ['i', 10]);
    assert.ok(await until(() => sub.of('/kr/2/peaklimit').length === 1));
    const snapshot = sub.messages.filter((m) => m.address !== '/kr/subscribe');
    // Per amplifier: its line, its state, 39 parameters, 20 slot names, the slot recalled last, meters, lights.
    assert.equal(snapshot.length, 2 * (2 + 39 + 20 + 3));
    assert.deepEqual(sub.of('/kr/1/channel/1/xover/gain').map((m) => m.args), [[-3]]);
    assert.deepEqual(sub.of('/kr/2/channel/1/xover/gain').map((m) => m.args), [[-6]]);
    assert.deepEqual(sub.of('/kr/1/preset/names').slice(0, 2).map((m) => m.args), [[1, 'INIT_DATA'], [2, 'EMPTY']]);

    await sleep(100); // past the snapshot's deliveries, which the rate counts too
    sub.messages.length = 0;
    const made = [];
    for (let k = 0; k < 20; ++k) {
      const address = `/kr/${1 + (k % 2)}/channel/1/xover/gain`;
      const value = -2 - k * 0.2;
      made.push({ address, value, sent: peer.send(address, ['f', value]) });
      await sleep(60);
    }
    await sleep(300);
    const told = sub.messages.filter((m) => !isLevel(m.address));
    assert.deepEqual(told.map((m) => m.address), made.map((c) => c.address));
    told.forEach((m, k) => assert.ok(near(m.args[0], made[k].value), `${m.address} ${m.args} for ${made[k].value}`));
    const latencies = told.map((m, k) => m.t - made[k].sent);
    figure(`feedback latency through serve (another client's write to the subscriber): median ${median(latencies).toFixed(2)} ms, worst ${Math.max(...latencies).toFixed(2)} ms over ${latencies.length} changes`);
    assert.ok(Math.max(...latencies) < 1000);
    sub.send('/kr/unsubscribe');
    sub.close();
  });

  test('1000 gain messages in 2 s reach the amplifier coalesced and a subscriber at most 30 a second, the last value right', async () => {
    const sub = await Peer.open(rig);
    sub.send('/kr/subscribe', ['i', 10]);
    assert.ok(await until(() => sub.of('/kr/2/peaklimit').length === 1));
    sub.messages.length = 0;
    const before = a.received('/channel/1/xover/gain').length;
    // A fader moved back and forth in 0.1 dB steps, 1000 messages over two seconds.
    const valueAt = (k) => -6 + 0.1 * (k % 100 < 50 ? k % 100 : 100 - (k % 100));
    const start = now();
    for (let k = 0; k < 1000; ) {
      const due = start + (k * 2000) / 1000;
      while (k < 1000 && start + (k * 2000) / 1000 <= now()) peer.send('/kr/1/channel/1/xover/gain', ['f', valueAt(k++)]);
      await sleep(Math.max(0, due - now()));
    }
    const streamed = now() - start;
    const last = valueAt(999);
    assert.ok(await until(() => near(Number(a.received('/channel/1/xover/gain').at(-1)), last), 5000));
    await sleep(300);
    const atAmp = a.received('/channel/1/xover/gain').length - before;
    const told = sub.of('/kr/1/channel/1/xover/gain');
    const times = told.map((m) => m.t);
    let busiest = 0;
    for (const t of times) busiest = Math.max(busiest, times.filter((u) => u >= t && u < t + 1000).length);
    figure(`fader stream: 1000 messages in ${(streamed / 1000).toFixed(2)} s; the amplifier was sent ${atAmp}; the subscriber was told ${told.length} (${busiest} in its busiest second, at most 30 allowed)`);
    assert.ok(atAmp < 1000);
    // The bridge keeps 1/30 s between two deliveries by its own clock (the in-process test checks
    // that exactly); here they are counted as they arrive, where one may come late and bunch with
    // the next: one more than 30 in a second is that, not the rule broken.
    assert.ok(busiest <= 31, `${busiest} in one second`);
    assert.ok(told.length <= Math.ceil(((times.at(-1) - times[0]) / 1000) * 30) + 2, `${told.length} told`);
    assert.ok(near(told.at(-1).args[0], last), `the last told ${told.at(-1).args[0]}, the last sent ${last}`);
    sub.send('/kr/unsubscribe');
    sub.close();
  });

  test('a lease expires', async () => {
    const sub = await Peer.open(rig);
    sub.send('/kr/subscribe', ['i', 1]);
    assert.ok(await until(() => sub.of('/kr/2/peaklimit').length === 1));
    await sleep(1300);
    sub.messages.length = 0;
    peer.send('/kr/2/channel/1/xover/gain', ['f', -4]);
    assert.ok(await until(() => b.received('/channel/1/xover/gain').at(-1) === '-4'));
    await sleep(300);
    assert.deepEqual(sub.messages, []);
    sub.close();
  });

  test('roles and caps refuse with /kr/error and change nothing', async () => {
    const writesA = a.writes().length;
    const writesB = b.writes().length;
    const refused = [
      ['/kr/1/channel/1/xover/gain', [['f', 9]], /at most 6 dB/], // from -6: a move of 15 dB
      ['/kr/1/channel/1/xover/gain', [['f', 20]], /outside -12 \.\. 12/],
      ['/kr/1/channel/1/xover/gain', [['s', 'loud']], /is a number/],
      ['/kr/1/channel/1/xover/gain', [['f', -3], ['f', 1]], /takes 1 argument/],
      ['/kr/1/channel/1/xover/gain/rel', [['f', 7]], /at most 6 dB/],
      ['/kr/1/channel/1/peq/1', [['s', 'PEQ'], ['f', 1000], ['f', 9], ['f', 1]], /at most 6 dB/],
      ['/kr/1/channel/1/peq/1', [['s', 'WOBBLE'], ['f', 1000], ['f', 0], ['f', 1]], /one of OFF PEQ/],
      ['/kr/1/channel/1/xover/hp', [['s', 'LR24'], ['f', 80]], /engineer/],
      ['/kr/1/channel/1/limiter', [['f', 120], ['f', 100], ['f', 50]], /above the KRV400X's 85\.0 V/],
      ['/kr/1/channel/1/delay', [['f', 1], ['i', 90]], /polarity is 0 or 180/],
      ['/kr/1/channel/1/delay', [['f', 301], ['i', 0]], /outside 0 \.\. 300/],
      ['/kr/1/ampmode', [['s', 'BRIDGE'], ['s', 'confirm']], /needs engineer/],
      ['/kr/1/channel/1/deq/1/comp', [['f', 0], ['f', -20], ['f', 4]], /needs engineer/],
      ['/kr/1/preset/store', [['i', 3], ['s', 'SHOW']], /needs engineer/],
      ['/kr/1/name', [['s', 'HACKED']], /needs engineer/],
      ['/kr/1/lock', [['s', 'ABCD']], /needs engineer/],
      ['/kr/1/preset/load', [['i', 21]], /1 \.\. 20/],
      ['/kr/1/state', [['s', 'gone']], /read only/],
      ['/kr/3/channel/1/xover/gain', [['f', 0]], /no amplifier 3/],
      ['/kr/NOBODY/channel/1/xover/gain', [['f', 0]], /no amplifier named "NOBODY"/],
      ['/kr/1/channel/1/xover/gian', [['f', 0]], /unknown address/],
      ['/kr/*/channel/1/xover/gain', [['f', 0]], /patterns are not taken/],
    ];
    const asker = await Peer.open(rig);
    for (const [address, args] of refused) asker.send(address, ...args);
    assert.ok(await until(() => asker.of('/kr/error').length === refused.length), `${asker.of('/kr/error').length} errors`);
    const errors = asker.of('/kr/error');
    refused.forEach(([address, , reason], k) => {
      assert.equal(errors[k].args[0], address);
      assert.match(errors[k].args[1], reason, address);
    });
    await sleep(200);
    assert.equal(a.writes().length, writesA, a.writes().slice(writesA).join('\n'));
    assert.equal(b.writes().length, writesB);
    asker.close();
  });

  test('the message forms of QLab, Companion and TouchOSC are taken (liblo oscsend, oscdump)', async () => {
    // QLab's network cue types "-3" as an integer; Companion's Generic OSC sends the slot as an
    // integer; TouchOSC's encoder sends a float. oscdump listens on a port the subscription names.
    const dumpPort = await freePort();
    const dump = spawn('oscdump', ['-L', String(dumpPort)], { stdio: ['ignore', 'pipe', 'ignore'] });
    let dumped = '';
    dump.stdout.setEncoding('utf8');
    dump.stdout.on('data', (d) => (dumped += d));
    await sleep(200);
    const oscsend = (...args) => assert.equal(spawnSync('oscsend', ['127.0.0.1', String(rig.port), ...args]).status, 0);
    oscsend('/kr/subscribe', 'ff', '10', String(dumpPort)); // TouchOSC's script sends floats
    assert.ok(await until(() => dumped.includes('/kr/2/peaklimit')), `oscdump: ${dumped.slice(0, 400)}; log: ${rig.log()}`);
    oscsend('/kr/1/preset/load', 'i', '1');
    assert.ok(await until(() => dumped.includes('/kr/1/preset/load is 1 "INIT_DATA"')));
    oscsend('/kr/2/channel/1/xover/gain', 'i', '-3');
    oscsend('/kr/1/channel/2/xover/gain/rel', 'f', '-1.5');
    const told = () => dumped.split('\n').filter((l) => !l.includes('meter') && !l.includes('peaklimit'));
    assert.ok(await until(() => dumped.includes('/kr/2/channel/1/xover/gain f -3.000000') && dumped.includes('/kr/1/channel/2/xover/gain f -1.500000')), told().slice(-5).join('\n'));
    assert.ok(await until(() => b.received('/channel/1/xover/gain').at(-1) === '-3' && a.received('/channel/2/xover/gain').at(-1) === '-1.5'));
    assert.equal(a.received('/preset/load').length, 1);
    dump.kill();
    await new Promise((resolve) => dump.on('exit', resolve));
  });
});

describe('roles read and engineer', () => {
  test('read takes reads and subscriptions only', () =>
    withRig(async (rig) => {
      const amp = await rig.addAmp('ONE');
      await rig.serve(['--role', 'read']);
      const p = await Peer.open(rig);
      p.send('/kr/1/channel/1/xover/gain', ['f', -1]);
      p.send('/kr/1/preset/load', ['i', 1]);
      p.send('/kr/1/channel/1/xover/gain');
      const error = await p.waitFor('/kr/error');
      assert.match(error.args[1], /the role read \(reads and subscriptions only\)/);
      assert.ok(await until(() => p.of('/kr/error').length === 2));
      assert.deepEqual((await p.waitFor('/kr/1/channel/1/xover/gain')).args, [0]);
      await sleep(200);
      assert.deepEqual(amp.writes().filter((w) => !w.endsWith('/channel/1/xover/gain') && w.includes('xover/gain ')), []);
      assert.equal(amp.received('/preset/load').length, 0);
      p.close();
      assert.equal((await rig.server.stop('SIGINT')).code, 0, 'serve ends cleanly on SIGINT');
      assert.match(rig.log(), /bridge stopped\n$/);
    }));

  test('engineer changes the amplifier mode with s confirm only; channel 2 follows channel 1 while linked', () =>
    withRig(async (rig) => {
      const amp = await rig.addAmp('ONE');
      await rig.serve(['--role', 'engineer']);
      const p = await Peer.open(rig);
      p.send('/kr/1/ampmode', ['s', 'STEREO']);
      assert.match((await p.waitFor('/kr/error')).args[1], /s confirm/);
      p.send('/kr/1/ampmode', ['s', 'STEREO'], ['s', 'confirm']);
      assert.ok(await until(() => amp.received('/ampmode').at(-1) === '"STEREO"'));
      p.send('/kr/1/channel/2/xover/gain', ['f', -2]);
      assert.match((await p.waitFor('/kr/error', (e) => e[0] === '/kr/1/channel/2/xover/gain')).args[1], /channel 2 follows channel 1 in Stereo mode/);
      p.send('/kr/1/channel/1/xover/gain', ['f', -12]); // no cap for an engineer
      assert.ok(await until(() => amp.received('/channel/1/xover/gain').at(-1) === '-12'));
      p.send('/kr/1/channel/1/xover/gain');
      p.send('/kr/1/channel/2/xover/gain');
      assert.deepEqual((await p.waitFor('/kr/1/channel/2/xover/gain')).args, [-12]); // the tree's copy, not sent
      await sleep(200);
      assert.deepEqual(amp.received('/channel/2/xover/gain'), ['']);
      // A name only of what the amplifier-name field takes.
      for (const name of ['STAGE/L', 'AMP\u0007', 'BÜHNE']) {
        p.send('/kr/1/name', ['s', name]);
        const refused = await p.waitFor('/kr/error', (e) => e[0] === '/kr/1/name', 1000);
        assert.ok(refused, `the name ${JSON.stringify(name)} was taken: the amplifier got ${amp.received('/ampname')}`);
        assert.match(refused.args[1], /a name holds letters, digits, blanks and/, name);
        p.messages.length = 0;
      }
      p.send('/kr/1/name', ['s', 'STAGE-L']);
      assert.ok(await until(() => amp.received('/ampname').length > 0));
      assert.deepEqual(amp.received('/ampname'), ['"STAGE-L"']);
      p.close();
    }));
});

describe('the allow-list', () => {
  test('a source outside it changes nothing and is logged; one inside it is heard', () =>
    withRig(async (rig) => {
      const amp = await rig.addAmp('ONE');
      await rig.serve(['--allow', '127.0.0.2/32'], { online: 0 });
      const outside = await Peer.open(rig, '127.0.0.1');
      const inside = await Peer.open(rig, '127.0.0.2');
      assert.ok(await until(() => {
        inside.send('/kr/1/state');
        return inside.of('/kr/1/state').some((m) => m.args[0] === 'online');
      }, 10000));
      outside.send('/kr/1/channel/1/xover/gain', ['f', -5]);
      outside.send('/kr/list');
      inside.send('/kr/1/channel/1/xover/gain', ['f', -1]);
      assert.ok(await until(() => amp.received('/channel/1/xover/gain').at(-1) === '-1'));
      await sleep(200);
      assert.deepEqual(amp.received('/channel/1/xover/gain'), ['', '-1']);
      assert.deepEqual(outside.messages, []);
      const log = rig.log();
      assert.match(log, new RegExp(`127\\.0\\.0\\.1:${outside.localPort} ignored: not in the allow-list \\(127\\.0\\.0\\.2/32\\)`));
      assert.match(log, new RegExp(`127\\.0\\.0\\.2:${inside.localPort} operate /kr/1/channel/1/xover/gain`));
      outside.close();
      inside.close();
    }));
});

describe('an amplifier unplugged mid-stream', () => {
  test('is reported gone, and the bridge goes on with the others', () =>
    withRig(async (rig) => {
      const a = await rig.addAmp('LEFT');
      const b = await rig.addAmp('RIGHT');
      await rig.serve();
      const sub = await Peer.open(rig);
      const p = await Peer.open(rig);
      sub.send('/kr/subscribe', ['i', 10]);
      assert.ok(await until(() => sub.of('/kr/2/peaklimit').length === 1));
      let k = 0;
      const stream = setInterval(() => p.send('/kr/2/channel/1/xover/gain', ['f', -6 + (k++ % 10) * 0.1]), 10);
      await sleep(300);
      await b.stop(); // the emulator ends: its device is gone
      assert.ok(await until(() => sub.of('/kr/2/state').some((m) => m.args[0] === 'gone'), 5000));
      clearInterval(stream);
      assert.ok(sub.of('/kr/amp').some((m) => m.args[0] === 2 && m.args[3] === 'gone'));
      p.messages.length = 0;
      p.send('/kr/2/channel/1/xover/gain', ['f', 0]);
      assert.match((await p.waitFor('/kr/error')).args[1], /amplifier 2 \(RIGHT\) is gone/);
      p.send('/kr/1/channel/1/xover/gain', ['f', -2]);
      assert.ok(await until(() => a.received('/channel/1/xover/gain').at(-1) === '-2'));
      assert.ok(await until(() => sub.of('/kr/1/channel/1/xover/gain').some((m) => m.args[0] === -2)));
      sub.close();
      p.close();
      assert.equal((await rig.server.stop()).code, 0, 'serve ends cleanly on SIGTERM');
      assert.match(rig.log(), /bridge stopped\n$/);
    }));
});
