// What the module never sends, against a stand-in bridge that keeps every message it gets: a
// write the role the connection is set up for refuses, a mode change without its confirmation, a
// write to an amplifier not online or to channel B of a linked mode; and a configuration that is
// not one (host, port, role) sends nothing at all.
import { createRequire } from 'node:module'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { CompanionHost, sleep, until } from './companion-host.mjs'
import { FakeBridge } from './fake-bridge.mjs'

const require = createRequire(import.meta.url)
const { readConfig } = require('../src/config.js')

const amp = (n, name, state, mode) => [
	['/kr/amp', ['i', n], ['s', name], ['s', 'KRV400X'], ['s', state]],
	[`/kr/${n}/state`, ['s', state]],
	[`/kr/${n}/ampmode`, ['s', mode]],
	[`/kr/${n}/channel/1/xover/gain`, ['f', 0]],
	[`/kr/${n}/channel/2/xover/gain`, ['f', 0]],
	[`/kr/${n}/channel/1/delay`, ['f', 0.5], ['i', 0]],
	[`/kr/${n}/channel/2/delay`, ['f', 0], ['i', 0]],
	[`/kr/${n}/channel/1/peq/1`, ['s', 'PEQ'], ['f', 1000], ['f', 0], ['f', 1]],
	[`/kr/${n}/channel/1/peq/2`, ['s', 'OFF'], ['f', 100], ['f', 0], ['f', 1]],
]
const SNAPSHOT = [
	...amp(1, 'FAKE-1', 'online', 'DUAL'),
	...amp(2, 'FAKE-2', 'online', 'STEREO'),
	...amp(3, 'FAKE-3', 'offline', 'DUAL'),
]

// [action, options, what reaches the bridge ([address, ...args]) or the reason it is not sent]
const OPERATE = [
	['gain_step', { amp: '1', channel: '1', step: 6 }, [['/kr/1/channel/1/xover/gain/rel', 6]]],
	['gain_step', { amp: '1', channel: '1', step: -6.5 }, /by -6.5 dB.*at most 6 dB/],
	['gain_set', { amp: '1', channel: '2', gain: -6 }, [['/kr/1/channel/2/xover/gain', -6]]],
	['gain_set', { amp: '1', channel: 'both', gain: 6.5 }, /channel A would move by 6.5 dB/],
	['peq_gain_set', { amp: '1', channel: '1', band: 1, gain: -6 }, [['/kr/1/channel/1/peq/1', 'PEQ', 1000, -6, 1]]],
	['peq_gain_set', { amp: '1', channel: '1', band: 1, gain: 7 }, /band 1's gain would move by 7.0 dB/],
	// A band that is off is heard at no gain: its gain is not capped.
	['peq_gain_set', { amp: '1', channel: '1', band: 2, gain: 12 }, [['/kr/1/channel/1/peq/2', 'OFF', 100, 12, 1]]],
	['amp_mode', { amp: '1', mode: 'STEREO', confirm: true }, /role engineer.*role operate/],
	['gain_step', { amp: '2', channel: '2', step: 1 }, /channel B follows channel A in STEREO mode/],
	['polarity_set', { amp: '2', channel: '2', polarity: '180' }, /channel B follows/],
	['gain_step', { amp: 'FAKE-2', channel: 'both', step: 1 }, [['/kr/FAKE-2/channel/1/xover/gain/rel', 1]]],
	['recall', { amp: '3', slot: 2 }, /amplifier 3 \(FAKE-3\) is offline/],
	['delay_set', { amp: 'FAKE-3', channel: '1', delay: 1 }, /is offline/],
	['gain_set', { amp: '9', channel: '1', gain: 0 }, /not one the bridge has told of/],
	// A value that is not a number is no 0 dB.
	['gain_set', { amp: '1', channel: '1', gain: '' }, /the gain is a number of -12 \.\. 12, not ""/],
	['gain_set', { amp: '1', channel: '1', gain: null }, /not "null"/],
	['delay_set', { amp: '1', channel: '1', delay: ' ' }, /the delay is a number/],
	['gain_set', { amp: '1', channel: '1', gain: ' -1.5 ' }, [['/kr/1/channel/1/xover/gain', -1.5]]],
	// On all: those online get it, and the action says which did not.
	[
		'recall',
		{ amp: 'all', slot: 4 },
		[['/kr/1/preset/load', 4], ['/kr/2/preset/load', 4], /not sent to 3 \(FAKE-3, offline\)/],
	],
]
const READ = [
	['recall', { amp: '1', slot: 2 }, /role read/],
	['gain_step', { amp: '1', channel: '1', step: 1 }, /role read/],
	['recall', { amp: 'all', slot: 2 }, /role read/],
]
const ENGINEER = [
	['amp_mode', { amp: '1', mode: 'STEREO', confirm: false }, /Confirm the mode change/],
	['amp_mode', { amp: '3', mode: 'STEREO', confirm: true }, /is offline/],
	['gain_step', { amp: '1', channel: '1', step: 12 }, [['/kr/1/channel/1/xover/gain/rel', 12]]],
	['gain_set', { amp: '1', channel: '1', gain: -12 }, [['/kr/1/channel/1/xover/gain', -12]]],
	['gain_step', { amp: '2', channel: '2', step: 1 }, /channel B follows/],
	['amp_mode', { amp: '1', mode: 'BIAMP1', confirm: true }, [['/kr/1/ampmode', 'BIAMP1', 'confirm']]],
]

describe('what the module does not send', () => {
	let bridge, host

	beforeAll(async () => {
		bridge = await FakeBridge.start(SNAPSHOT)
		host = await CompanionHost.start({ host: '127.0.0.1', port: bridge.port })
	})
	afterAll(async () => {
		await host?.stop()
		bridge?.close()
	})

	async function runAs(role, cases) {
		await host.configure({ host: '127.0.0.1', port: bridge.port, role })
		await host.variableIs('amp3_state', 'offline')
		const from = bridge.writes().length
		const expected = []
		for (const [actionId, options, outcome] of cases) {
			const r = await host.action(actionId, options)
			const sent = Array.isArray(outcome) ? outcome.filter(Array.isArray) : []
			const reason = Array.isArray(outcome) ? outcome.find((o) => o instanceof RegExp) : outcome
			expected.push(...sent)
			if (reason)
				expect([actionId, r.success, r.errorMessage]).toEqual([actionId, false, expect.stringMatching(reason)])
			else expect([actionId, r]).toEqual([actionId, { success: true }])
		}
		await until(() => bridge.writes().length - from >= expected.length, 3000, `${expected.length} writes`)
		// Time for a datagram that should not have gone to arrive all the same.
		await sleep(100)
		expect(
			bridge
				.writes()
				.slice(from)
				.map((m) => [m.address, ...m.args]),
		).toEqual(
			expected.map(([address, ...args]) => [
				address,
				...args.map((a) => (typeof a === 'number' ? expect.closeTo(a, 5) : a)),
			]),
		)
	}

	test('role operate (the default): no mode change, no message that moves a gain by more than 6 dB', () =>
		runAs(undefined, OPERATE))
	test('role read: no write at all', () => runAs('read', READ))
	test('role engineer: the mode with its confirmation, gains by any step', () => runAs('engineer', ENGINEER))

	test('a configuration that is not one is refused, sends nothing, and is taken once mended', async () => {
		for (const config of [
			{ host: '127.0.0.1:9420', port: bridge.port },
			{ host: '', port: bridge.port },
			{ host: '127.0.0.1', port: '9420abc' },
			{ host: '127.0.0.1', port: 70000 },
			{ host: '127.0.0.1', port: bridge.port, role: 'admin' },
		]) {
			const received = bridge.received.length
			await host.configure(config)
			await until(() => host.lastStatus.status === 'bad_config', 3000, `${JSON.stringify(config)} refused`)
			const r = await host.action('recall', { amp: '1', slot: 2 })
			expect(r).toEqual({ success: false, errorMessage: expect.stringMatching(/configuration is refused/) })
			await sleep(50)
			expect(bridge.received.slice(received).filter((m) => m.address !== '/kr/unsubscribe')).toEqual([])
		}
		await host.configure({ host: 'localhost', port: String(bridge.port) })
		await host.variableIs('amp1_state', 'online')
		expect(host.lastStatus.status).toBe('unknown_warning') // amplifier 3 is offline
	})

	test('the configuration read: host, port and role as they are, or why not', () => {
		const cases = [
			[
				{ host: ' 192.168.1.20 ', port: 9420 },
				{ host: '192.168.1.20', port: 9420, role: 'operate' },
			],
			[
				{ host: 'rack-pc.local', port: '9421', role: 'engineer' },
				{ host: 'rack-pc.local', port: 9421, role: 'engineer' },
			],
			[{ host: 'http://rack', port: 9420 }, /not a host name/],
			[{ host: '300.1.1.1', port: 9420 }, /not an IPv4 address/],
			[{ host: 'x'.repeat(64), port: 9420 }, /not a host name/],
			[{ port: 9420 }, /give the bridge's host/],
			[{ host: 'rack', port: 0 }, /1 \.\. 65535/],
			[{ host: 'rack', port: 9420.5 }, /1 \.\. 65535/],
			[{ host: 'rack', port: -1 }, /1 \.\. 65535/],
			[{ host: 'rack', port: 9420, role: 'Engineer' }, /read, operate or engineer/],
		]
		for (const [config, want] of cases)
			if (want instanceof RegExp) expect(() => readConfig(config), JSON.stringify(config)).toThrow(want)
			else expect(readConfig(config)).toEqual(want)
	})
})
