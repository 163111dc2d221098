// The module against a stand-in bridge: clip from the levels (which the emulated amplifiers'
// test tone never reaches), what is read and what is not, and a bridge that falls silent.
import dgram from 'node:dgram'
import osc from 'osc/src/osc.js'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { CompanionHost, sleep, until } from './companion-host.mjs'
import { FakeBridge } from './fake-bridge.mjs'

const SNAPSHOT = [
	['/kr/amp', ['i', 1], ['s', 'FAKE-1'], ['s', 'KRV200X'], ['s', 'online']],
	['/kr/1/state', ['s', 'online']],
	['/kr/1/ampmode', ['s', 'DUAL']],
	['/kr/1/channel/1/delay', ['f', 0.5], ['i', 0]],
	['/kr/1/preset/load', ['i', 0], ['s', '']],
	['/kr/1/meter', ['f', 0], ['f', 0], ['f', 0], ['f', 0]],
	['/kr/1/peaklimit', ['i', 0], ['i', 0], ['i', 0], ['i', 0]],
]

describe('the link to a bridge', () => {
	let bridge, host

	beforeAll(async () => {
		bridge = await FakeBridge.start(SNAPSHOT)
		host = await CompanionHost.start({ host: '127.0.0.1', port: bridge.port })
		await host.variableIs('amp1_state', 'online')
	})
	afterAll(async () => {
		await host?.stop()
		bridge?.close()
	})

	test("clip: an input meter at 0 dB as the editor shows it, or the amplifier's clip light", async () => {
		const clipA = await host.addFeedback('clip', { amp: '1', channel: '1' })
		const clipB = await host.addFeedback('clip', { amp: '1', channel: '2' })
		// [input A, input B levels], [clip lights A, B]: clip A, clip B, $(amp1_in_a), $(amp1_in_b)
		const cases = [
			[[0.9, 0.1], [0, 0], true, false, 0, -18],
			[[0.7, 1.0], [0, 0], false, true, -1, 1],
			[[0, 0.5], [0, 1], false, true, -60, -4],
			[[0.1, 0.1], [0, 0], false, false, -18, -18],
		]
		for (const [[a, b], [lightA, lightB], wantA, wantB, dbA, dbB] of cases) {
			bridge.deliver('/kr/1/meter', ['f', a], ['f', b], ['f', 0], ['f', 0])
			bridge.deliver('/kr/1/peaklimit', ['i', lightA], ['i', lightB], ['i', 0], ['i', 0])
			await host.variableIs('amp1_in_a', dbA)
			await host.variableIs('amp1_in_b', dbB)
			await host.feedbackIs(clipA, wantA)
			await host.feedbackIs(clipB, wantB)
		}
	})

	test("only datagrams from the bridge's address and port are read", async () => {
		const stranger = dgram.createSocket('udp4')
		await new Promise((resolve) => stranger.bind(0, '127.0.0.1', resolve))
		const gone = Buffer.from(
			osc.writePacket({ address: '/kr/1/state', args: [{ type: 's', value: 'gone' }] }, { metadata: true }),
		)
		await new Promise((resolve) => stranger.send(gone, bridge.client.delivery, '127.0.0.1', resolve))
		await until(() => host.logs.some((l) => l.message.includes('ignoring datagrams')), 3000, 'the log line')
		stranger.close()
		expect(host.variables.amp1_state).toBe('online')
		// The same from the bridge is taken.
		bridge.deliver('/kr/1/state', ['s', 'offline'])
		await host.variableIs('amp1_state', 'offline')
		bridge.deliver('/kr/1/state', ['s', 'online'])
		await host.variableIs('amp1_state', 'online')
	})

	test('an amplifier away shows nothing it held, and all of it again when back (the bridge sends only what changed)', async () => {
		const limit = await host.addFeedback('limit', { amp: '1', channel: '1' })
		const inverted = await host.addFeedback('polarity_inverted', { amp: '1', channel: '1' })
		bridge.deliver('/kr/1/channel/1/delay', ['f', 0.5], ['i', 180])
		bridge.deliver('/kr/1/meter', ['f', 0.5], ['f', 0], ['f', 0.5], ['f', 0])
		bridge.deliver('/kr/1/peaklimit', ['i', 0], ['i', 0], ['i', 1], ['i', 0])
		await host.feedbackIs(limit, true)
		await host.feedbackIs(inverted, true)
		await host.variableIs('amp1_out_a', -4)

		bridge.deliver('/kr/1/state', ['s', 'offline'])
		await host.variableIs('amp1_state', 'offline')
		await host.feedbackIs(limit, false)
		await host.feedbackIs(inverted, false)
		expect([host.variables.amp1_delay_a, host.variables.amp1_mode, host.variables.amp1_out_a]).toEqual(['', '', -60])

		// Online again, still limiting: the bridge sends the state alone, the module holds the rest.
		bridge.deliver('/kr/1/state', ['s', 'online'])
		await host.feedbackIs(limit, true)
		await host.feedbackIs(inverted, true)
		expect([host.variables.amp1_delay_a, host.variables.amp1_mode, host.variables.amp1_out_a]).toEqual([
			'0.50',
			'DUAL',
			-4,
		])
		bridge.deliver('/kr/1/channel/1/delay', ['f', 0.5], ['i', 0])
		bridge.deliver('/kr/1/meter', ['f', 0], ['f', 0], ['f', 0], ['f', 0])
		bridge.deliver('/kr/1/peaklimit', ['i', 0], ['i', 0], ['i', 0], ['i', 0])
		await host.feedbackIs(limit, false)
	})

	test("a recall's reply is not taken for the recall: the subscription tells it", async () => {
		const recalled = await host.addFeedback('slot_recalled', { amp: '1', slot: 2 })
		expect(await host.action('recall', { amp: '1', slot: 2 })).toEqual({ success: true })
		await until(() => bridge.received.some((m) => m.address === '/kr/1/preset/load'), 3000, 'the recall')
		expect(bridge.received.find((m) => m.address === '/kr/1/preset/load').args).toEqual([2])
		// The bridge answers the request at once; the amplifier has not recalled yet.
		bridge.reply('/kr/1/preset/load', ['i', 2], ['s', 'SPEECH'])
		await sleep(200)
		expect([host.variables.amp1_slot, host.feedback(recalled)]).toEqual([0, false])
		bridge.deliver('/kr/1/preset/load', ['i', 2], ['s', 'SPEECH'])
		await host.feedbackIs(recalled, true)
		await host.variableIs('amp1_slot_name', 'SPEECH')
	})

	test('a bridge that falls silent: the link is lost, nothing is sent, and a fresh lease is taken when it answers', async () => {
		const lost = await host.addFeedback('link_lost', {})
		await host.feedbackIs(lost, false)
		bridge.answering = false
		await host.feedbackIs(lost, true, 10000)
		await host.variableIs('amp1_state', 'unknown')
		expect(host.lastStatus.status).toBe('connection_failure')
		const before = bridge.writes().length
		const r = await host.action('gain_step', { amp: '1', channel: '1', step: 1 })
		expect(r.success).toBe(false)
		expect(r.errorMessage).toMatch(/does not answer/)

		const resumed = bridge.received.length
		bridge.answering = true
		await host.feedbackIs(lost, false, 10000)
		await host.variableIs('amp1_state', 'online')
		// Ended and taken again, so that the bridge sends its snapshot whatever it holds of the lease.
		await until(
			() => bridge.received.slice(resumed).some((m) => m.address === '/kr/unsubscribe'),
			3000,
			'the unsubscribe',
		)
		const after = bridge.received.slice(resumed).map((m) => m.address)
		expect(after.lastIndexOf('/kr/subscribe')).toBeGreaterThan(after.indexOf('/kr/unsubscribe'))
		expect(bridge.writes().length).toBe(before)
	})
})
