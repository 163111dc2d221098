// Figures of the module against kredit-cli serve and a rack of eight emulated amplifiers, as
// Companion would see them (through the host API): how long a fresh subscription takes until
// every amplifier's variables are complete (and whether every one was), how long a change made
// by another client takes to reach the module's variables, and the CPU the module takes while
// eight amplifiers meter. Prints the figures; asserts nothing.
//   node tools/figures.mjs [--rounds N] [--samples N]
import fs from 'node:fs'
import { CompanionHost, sleep, until } from '../test/companion-host.mjs'
import { Rig, missing } from '../test/rig.mjs'

const arg = (name, fallback) => {
	const i = process.argv.indexOf(name)
	return i > 0 ? Number(process.argv[i + 1]) : fallback
}
const ROUNDS = arg('--rounds', 10)
const SAMPLES = arg('--samples', 100)
const AMPS = 8

const why = missing()
if (why) {
	console.log(`not measured: ${why}`)
	process.exit(0)
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)]
const ms = (v) => `${v.toFixed(1)} ms`
const cpuSeconds = (pid) => {
	const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')
	return (Number(fields[11]) + Number(fields[12])) / 100 // utime + stime, in clock ticks of 1/100 s
}

function complete(host) {
	for (let i = 1; i <= AMPS; i++) {
		const v = host.variables
		if (v[`amp${i}_state`] !== 'online' || v[`amp${i}_gain_b`] === '' || v[`amp${i}_delay_b`] === '') return false
		for (let s = 1; s <= 20; s++) if (!v[`amp${i}_slot${s}_name`]) return false
	}
	return true
}

const rig = new Rig()
try {
	await rig.startAmps({ count: AMPS, name: 'RACK' })
	await rig.serve()
	// Every amplifier online before the rounds begin.
	{
		const host = await CompanionHost.start({ host: '127.0.0.1', port: rig.port })
		await until(() => complete(host), 20000, 'the rack online')
		await host.stop()
	}

	const times = []
	let whole = 0
	for (let r = 0; r < ROUNDS; r++) {
		const start = performance.now()
		const host = await CompanionHost.start({ host: '127.0.0.1', port: rig.port })
		try {
			// A snapshot is delivered at once; a part of it lost would wait for the next fresh lease.
			await until(() => complete(host), 1500, 'a complete snapshot')
			times.push(performance.now() - start)
			whole++
		} catch {
			// Counted as incomplete.
		}
		await host.stop()
	}
	console.log(
		`fresh subscription, ${AMPS} amplifiers: ${whole}/${ROUNDS} complete within 1.5 s of the module's start; ` +
			`start to complete: median ${ms(median(times))}, worst ${ms(Math.max(...times))}`,
	)

	const host = await CompanionHost.start({ host: '127.0.0.1', port: rig.port })
	await until(() => complete(host), 5000, 'the rack online')
	const peer = await rig.peer()
	const latencies = []
	for (let k = 0; k < SAMPLES; k++) {
		const amp = 1 + (k % AMPS)
		const gain = Math.floor(k / AMPS) % 2 === 0 ? -1.5 : 1.5
		const want = gain < 0 ? '-1.5' : '+1.5'
		const before = performance.now()
		await peer.send(`/kr/${amp}/channel/1/xover/gain`, ['f', gain])
		await until(() => host.variables[`amp${amp}_gain_a`] === want, 3000, 'the change')
		latencies.push(host.variableTimes[`amp${amp}_gain_a`] - before)
		await sleep(40) // past the bridge's 30 deliveries a second per address
	}
	console.log(
		`another client's gain change to the module's variable (through the host API), ${SAMPLES} samples: ` +
			`median ${ms(median(latencies))}, worst ${ms(Math.max(...latencies))}`,
	)

	const pid = host.child.pid
	const server = rig.server.child.pid
	const [m0, s0, t0] = [cpuSeconds(pid), cpuSeconds(server), performance.now()]
	await sleep(10000)
	const seconds = (performance.now() - t0) / 1000
	console.log(
		`idle with ${AMPS} amplifiers metering (10 levels a second each), ${seconds.toFixed(1)} s: ` +
			`the module ${((100 * (cpuSeconds(pid) - m0)) / seconds).toFixed(1)} % of a core, ` +
			`kredit-cli serve ${((100 * (cpuSeconds(server) - s0)) / seconds).toFixed(1)} %`,
	)
	await host.stop()
} finally {
	await rig.close()
}
