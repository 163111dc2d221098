// What the module's tests run it against: emulated amplifiers (krv-emulator --count 2 on a
// virtual bus of the test's own folder, with state files the test writes and reads) and
// kredit-cli serve over them on a free port, in a temporary folder that goes with the rig.
import { spawn } from 'node:child_process'
import dgram from 'node:dgram'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import osc from 'osc/src/osc.js'
import { until } from './companion-host.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const built = (name) => path.resolve(here, '../../build/bin', name)

export const programs = {
	cli: process.env.KREDIT_CLI || built('kredit-cli'),
	emulator: process.env.KRV_EMULATOR || built('krv-emulator'),
}

/** Why the rig cannot run here, or '' when it can. */
export function missing() {
	for (const [what, file] of Object.entries(programs))
		if (!fs.existsSync(file))
			return `${path.basename(file)} is not built (${file}); build it with: source scripts/lib.sh && build default (${what})`
	return ''
}

// The amplifier's settings as the emulator's state file keeps them: the built-in default, with
// what a fixture changes.
const DEFAULTS = (() => {
	const lines = ['/ampmode s DUAL']
	const peqFreqs = [40.0000038, 100, 200, 400, 1000.00006, 2000.00012, 4000.00024, 10000.001]
	for (const c of [1, 2]) {
		peqFreqs.forEach((freq, b) => lines.push(`/channel/${c}/peq/${b + 1} sfff PEQ ${freq} 0 1`))
		lines.push(c === 1 ? '/channel/1/xover/hp sf OFF 30.0099335' : '/channel/2/xover/hp sf OFF 2000.00012')
		lines.push(c === 1 ? '/channel/1/xover/lp sf OFF 200' : '/channel/2/xover/lp sf OFF 15000.9961')
		lines.push(`/channel/${c}/xover/gain f 0`)
		for (const [d, f] of [
			[1, 50],
			[2, 2000.00012],
		]) {
			lines.push(`/channel/${c}/deq/${d}/comp fff 0 -30 5`)
			lines.push(`/channel/${c}/deq/${d}/time ff 50 1000`)
			lines.push(`/channel/${c}/deq/${d}/filt sff BP ${f} 1`)
		}
		lines.push(`/channel/${c}/delay fi 0 0`)
		lines.push(`/channel/${c}/limiter fff 99.9962387 100 50`)
	}
	return lines
})()

/** A settings block: the default with `changes` ({ '/channel/1/xover/gain': 'f -6' }). */
export function settings(changes = {}) {
	const lines = DEFAULTS.map((line) => {
		const address = line.slice(0, line.indexOf(' '))
		return address in changes ? `${address} ${changes[address]}` : line
	})
	return ['BEGIN_OSC_DATA', ...lines, 'END_OSC_DATA'].join('\n')
}

/** An emulator state file: `current` settings and named slots ({ 2: ['SPEECH', settings] }). */
export function stateFile(name, current, slots = {}) {
	let text = `krv-emulator state 1\nname ${name}\nlock 0\n[current]\n${current}\n`
	for (const [slot, [slotName, block]] of Object.entries(slots)) text += `[slot ${slot}] ${slotName}\n${block}\n`
	return text
}

/** The current settings of a state file, by address: the values as words ("LS12", "250", ...). */
export function currentSettings(file) {
	const text = fs.readFileSync(file, 'utf8')
	const block = text.slice(text.indexOf('[current]'), text.indexOf('END_OSC_DATA', text.indexOf('[current]')))
	const values = new Map()
	for (const line of block.split('\n')) {
		const words = line.trim().split(/\s+/)
		if (words[0]?.startsWith('/')) values.set(words[0], words.slice(2))
	}
	return values
}

/** A UDP port of 127.0.0.1 that nothing holds now (for a bridge started later on it). */
export async function freePort() {
	const socket = dgram.createSocket('udp4')
	await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve))
	const { port } = socket.address()
	await new Promise((resolve) => socket.close(resolve))
	return port
}

class Program {
	constructor(file, args, env) {
		this.text = ''
		this.out = ''
		this.child = spawn(file, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] })
		this.child.stdout.on('data', (d) => (this.out += d))
		this.child.stderr.on('data', (d) => (this.text += d))
		this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })))
	}
	async stop() {
		if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM')
		return this.exited
	}
}

export class Rig {
	constructor() {
		this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kr-companion-'))
		this.bus = path.join(this.dir, 'bus')
		this.xdgState = path.join(this.dir, 'xdg-state')
		fs.mkdirSync(this.bus)
		this.port = 0
		this.peers = []
		this.emulators = []
	}

	/** The emulator's state file of amplifier n (1-based). */
	stateOf(n) {
		return path.join(this.dir, `amp-${n}`)
	}

	writeState(n, text) {
		fs.writeFileSync(this.stateOf(n), text)
	}

	/** `count` emulated amplifiers in one process, NAME-1 ... NAME-count, keeping their state in the rig's files. */
	async startAmps({ count = 2, name = 'AMP' } = {}) {
		const amps = new Program(
			programs.emulator,
			['--count', String(count), '--name', name, '--state', path.join(this.dir, 'amp')],
			{
				KRSERIES_VHID_DIR: this.bus,
			},
		)
		this.emulators.push(amps)
		const sockets = Array.from({ length: count }, (_, k) => path.join(this.bus, `amp${k}.sock`))
		await until(() => sockets.every((s) => fs.existsSync(s)), 5000, `krv-emulator to start:\n${amps.text}`)
		return amps
	}

	/** One more emulated amplifier in a process of its own: amplifier n of the bus (after the others). */
	async startAmp(n, name) {
		const socket = path.join(this.bus, `amp${n - 1}.sock`)
		const amp = new Program(programs.emulator, ['--socket', socket, '--name', name, '--state', this.stateOf(n)], {
			KRSERIES_VHID_DIR: this.bus,
		})
		this.emulators.push(amp)
		await until(() => fs.existsSync(socket), 5000, `krv-emulator to start:\n${amp.text}`)
		return amp
	}

	async stopAmps() {
		for (const e of this.emulators.splice(0)) await e.stop()
	}

	/** kredit-cli serve with `args` on the rig's port (a free one the first time). */
	async serve(args = []) {
		this.server = new Program(programs.cli, ['serve', '--osc', `127.0.0.1:${this.port}`, ...args], {
			KRSERIES_VHID_DIR: this.bus,
			XDG_STATE_HOME: this.xdgState,
		})
		const server = this.server
		await until(
			() => server.out.includes('listening on udp ') || server.child.exitCode !== null,
			10000,
			'kredit-cli serve to listen',
		)
		const match = /listening on udp [0-9.]+:([0-9]+)/.exec(server.out)
		if (!match) throw new Error(`kredit-cli serve did not listen:\n${server.text}`)
		this.port = Number(match[1])
	}

	async stopServe() {
		await this.server?.stop()
		this.server = null
	}

	/** The current settings that amplifier n keeps (as its emulator last saved them). */
	settingsOf(n) {
		return currentSettings(this.stateOf(n))
	}

	/** Whether amplifier n keeps `words` for `address` now (numbers within 0.001). */
	holds(n, address, words) {
		const got = fs.existsSync(this.stateOf(n)) ? this.settingsOf(n).get(address) : undefined
		return (
			!!got &&
			got.length === words.length &&
			got.every((w, k) => w === words[k] || Math.abs(Number(w) - Number(words[k])) < 1e-3)
		)
	}

	/** Throws unless amplifier n keeps `words` for `address` now. */
	expectHolds(n, address, words) {
		if (!this.holds(n, address, words))
			throw new Error(
				`amplifier ${n} keeps ${address} ${this.settingsOf(n).get(address)?.join(' ')}, not ${words.join(' ')}`,
			)
	}

	/** Waits until amplifier n keeps `words` for `address` (the state file is saved soon after a change). */
	async keeps(n, address, words, ms = 5000) {
		await until(
			() => this.holds(n, address, words),
			ms,
			`amplifier ${n} to keep ${address} ${words.join(' ')} (it keeps ${this.settingsOf(n).get(address)?.join(' ')})`,
		)
	}

	/** The bridge's log of remote writes and refusals, of every run in the rig. */
	bridgeLog() {
		const folder = path.join(this.xdgState, 'KR Edit')
		if (!fs.existsSync(folder)) return ''
		return fs
			.readdirSync(folder)
			.map((f) => fs.readFileSync(path.join(folder, f), 'utf8'))
			.join('')
	}

	/** Another OSC client of the bridge (as the editor, QLab or a script would be). */
	async peer() {
		const socket = dgram.createSocket('udp4')
		await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve))
		this.peers.push(socket)
		return {
			send: (address, ...args) =>
				new Promise((resolve) =>
					socket.send(
						Buffer.from(
							osc.writePacket({ address, args: args.map(([type, value]) => ({ type, value })) }, { metadata: true }),
						),
						this.port,
						'127.0.0.1',
						resolve,
					),
				),
		}
	}

	async close() {
		for (const p of this.peers) p.close()
		await this.stopServe()
		await this.stopAmps()
		fs.rmSync(this.dir, { recursive: true, force: true })
	}
}
