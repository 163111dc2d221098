// The module as Companion runs it, against kredit-cli serve and two emulated amplifiers: each
// action reaches the amplifier it names (as the emulator's state file shows) and comes back as
// variables and feedbacks; amplifiers and the bridge that go away and come back.
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { CompanionHost, until } from './companion-host.mjs'
import { Rig, freePort, missing, settings, stateFile } from './rig.mjs'

const why = missing()
if (why) console.log(`skipped: ${why}`)

const GAIN_A = '/channel/1/xover/gain'
const GAIN_B = '/channel/2/xover/gain'

/** Both amplifiers: band 3 of channel A a low shelf, and three stored slots of their own gains. */
function writeStates(rig) {
	const gains = (db) => settings({ [GAIN_A]: `f ${db}`, [GAIN_B]: `f ${db}` })
	for (const n of [1, 2])
		rig.writeState(
			n,
			stateFile(`AMP-${n}`, settings({ '/channel/1/peq/3': 'sfff LS12 250 0 2' }), {
				2: ['SPEECH', gains(-6)],
				3: ['MUSIC', gains(-2)],
				4: ['BAND', gains(3)],
			}),
		)
}

/** Until both amplifiers are online with their settings in (a snapshot may come in pieces). */
async function bothOnline(host) {
	for (const n of [1, 2]) {
		await host.variableIs(`amp${n}_state`, 'online', 10000)
		await until(
			() => host.variables[`amp${n}_mode`] && host.variables[`amp${n}_slot20_name`],
			5000,
			`amplifier ${n}'s settings`,
		)
	}
}

async function startModule(rig) {
	const host = await CompanionHost.start({ host: '127.0.0.1', port: rig.port })
	await bothOnline(host)
	return host
}

describe.skipIf(why)('a rack of two amplifiers on kredit-cli serve (role operate)', () => {
	let rig, host

	beforeAll(async () => {
		rig = new Rig()
		writeStates(rig)
		await rig.startAmps()
		await rig.serve()
		host = await startModule(rig)
	})
	afterAll(async () => {
		await host?.stop()
		await rig?.close()
	})

	const ok = async (actionId, options) => expect(await host.action(actionId, options)).toEqual({ success: true })
	const fails = async (actionId, options, reason) => {
		const r = await host.action(actionId, options)
		expect(r.success).toBe(false)
		expect(r.errorMessage).toMatch(reason)
	}

	test('tells each amplifier, its slots and gains, from the subscription', async () => {
		const v = host.variables
		expect([v.amp1_name, v.amp2_name, v.amp1_model, v.amp1_mode]).toEqual(['AMP-1', 'AMP-2', 'KRV400X', 'DUAL'])
		await host.variableIs('amp2_slot4_name', 'BAND')
		expect([v.amp1_slot1_name, v.amp1_slot2_name, v.amp1_slot3_name, v.amp1_slot5_name]).toEqual([
			'INIT_DATA',
			'SPEECH',
			'MUSIC',
			'EMPTY',
		])
		expect([v.amp1_gain_a, v.amp2_gain_b, v.link, v.amp_count]).toEqual(['+0.0', '+0.0', 'connected', 2])
		// A rack page's variables resolve for eight amplifiers, the absent ones empty.
		expect(host.variableDefinitions.some((d) => d.id === 'amp8_slot4_name')).toBe(true)
		expect(v.amp3_name).toBe('')

		const online = await host.addFeedback('amp_state', { amp: '1', state: 'online' })
		const gone = await host.addFeedback('amp_state', { amp: 'AMP-2', state: 'gone' })
		const lost = await host.addFeedback('link_lost', {})
		await host.feedbackIs(online, true)
		await host.feedbackIs(gone, false)
		await host.feedbackIs(lost, false)
		expect(host.lastStatus.status).toBe('ok')
	})

	test('gains: absolute and relative steps reach only the amplifier named and come back', async () => {
		await ok('gain_set', { amp: '1', channel: '1', gain: -3 })
		await rig.keeps(1, GAIN_A, ['-3'])
		rig.expectHolds(2, GAIN_A, ['0'])
		await host.variableIs('amp1_gain_a', '-3.0')

		// By name, both channels, twice: the bridge adds each step to what the amplifier holds.
		await ok('gain_step', { amp: 'AMP-2', channel: 'both', step: 1.5 })
		await ok('gain_step', { amp: 'AMP-2', channel: 'both', step: 1.5 })
		await rig.keeps(2, GAIN_A, ['3'])
		await rig.keeps(2, GAIN_B, ['3'])
		await host.variableIs('amp2_gain_b', '+3.0')
		expect(rig.bridgeLog()).toContain('/kr/AMP-2/channel/2/xover/gain/rel')
		rig.expectHolds(1, GAIN_B, ['0'])

		// More than an operator's step is not sent; the amplifier keeps its gain.
		await fails('gain_step', { amp: '1', channel: '1', step: 7 }, /at most 6 dB/)
		await fails('gain_set', { amp: '1', channel: '1', gain: 4 }, /would move by 7.0 dB/)
		await ok('gain_step', { amp: '1', channel: '1', step: -1 })
		await rig.keeps(1, GAIN_A, ['-4'])
		expect(rig.bridgeLog()).not.toContain('refused')
	})

	test("delay, polarity and a PEQ band's gain change the value chosen and keep the rest", async () => {
		// Another client inverts channel B: the module holds it, and a delay keeps it.
		const peer = await rig.peer()
		const inverted = await host.addFeedback('polarity_inverted', { amp: '1', channel: '2' })
		await peer.send('/kr/1/channel/2/delay', ['f', 0], ['i', 180])
		await host.feedbackIs(inverted, true)
		await ok('delay_set', { amp: '1', channel: '2', delay: 1.25 })
		await rig.keeps(1, '/channel/2/delay', ['1.25', '180'])

		await ok('polarity_set', { amp: '1', channel: '1', polarity: '180' })
		await rig.keeps(1, '/channel/1/delay', ['0', '180'])
		await host.variableIs('amp1_polarity_a', 180)
		await ok('delay_set', { amp: '1', channel: '1', delay: 2.5 })
		await rig.keeps(1, '/channel/1/delay', ['2.5', '180'])
		await host.variableIs('amp1_delay_a', '2.50')
		await ok('polarity_set', { amp: '1', channel: '1', polarity: 'toggle' })
		await rig.keeps(1, '/channel/1/delay', ['2.5', '0'])

		await ok('peq_gain_set', { amp: '1', channel: '1', band: 3, gain: -4.5 })
		await rig.keeps(1, '/channel/1/peq/3', ['LS12', '250', '-4.5', '2'])
		rig.expectHolds(2, '/channel/1/peq/3', ['LS12', '250', '0', '2'])

		// What the module does not hold it does not send.
		await fails('peq_gain_set', { amp: '7', channel: '1', band: 3, gain: -3 }, /not sent/)
		await fails('delay_set', { amp: 'AMP-9', channel: '1', delay: 1 }, /not sent/)
	})

	test('recall: a slot on one amplifier, then on all; the slot recalled last is lit', async () => {
		const speech1 = await host.addFeedback('slot_recalled', { amp: '1', slot: 2 })
		const music1 = await host.addFeedback('slot_recalled', { amp: '1', slot: 3 })
		const music2 = await host.addFeedback('slot_recalled', { amp: '2', slot: 3 })

		await ok('recall', { amp: '1', slot: 2 })
		await rig.keeps(1, GAIN_A, ['-6'])
		await host.feedbackIs(speech1, true)
		await host.variableIs('amp1_slot_name', 'SPEECH')
		expect([host.variables.amp1_slot, host.feedback(music1)]).toEqual([2, false])
		rig.expectHolds(2, GAIN_A, ['3'])

		await ok('recall', { amp: 'all', slot: 3 })
		await rig.keeps(1, GAIN_B, ['-2'])
		await rig.keeps(2, GAIN_B, ['-2'])
		await host.feedbackIs(music1, true)
		await host.feedbackIs(music2, true)
		await host.feedbackIs(speech1, false)
		await host.variableIs('amp2_gain_a', '-2.0')
	})

	test('limit lights and levels', async () => {
		const limitA = await host.addFeedback('limit', { amp: '2', channel: '1' })
		const limitB = await host.addFeedback('limit', { amp: '2', channel: '2' })
		const clip = await host.addFeedback('clip', { amp: '2', channel: 'any' })
		await host.feedbackIs(limitA, false)
		// Another client lowers channel A's limiter threshold below what the test tone gives.
		const peer = await rig.peer()
		await peer.send('/kr/2/channel/1/limiter', ['f', 0.1], ['f', 100], ['f', 50])
		await host.feedbackIs(limitA, true)
		expect([host.feedback(limitB), host.feedback(clip)]).toEqual([false, false])
		for (const name of ['amp2_in_a', 'amp2_in_b', 'amp2_out_a', 'amp2_out_b']) {
			expect(host.variables[name]).toBeGreaterThanOrEqual(-60)
			expect(host.variables[name]).toBeLessThan(0)
		}
	})

	test('amplifier mode: never sent without its confirmation nor in the role operate; refused by the bridge all the same', async () => {
		await fails('amp_mode', { amp: '1', mode: 'STEREO', confirm: false }, /Confirm the mode change/)
		await fails('amp_mode', { amp: '1', mode: 'STEREO', confirm: true }, /role engineer/)
		expect(rig.bridgeLog()).not.toContain('ampmode')

		// A connection set up for the role engineer on a bridge that serves operate: the bridge
		// refuses, and the module shows why.
		await host.configure({ host: '127.0.0.1', port: rig.port, role: 'engineer' })
		await bothOnline(host)
		await ok('amp_mode', { amp: '1', mode: 'STEREO', confirm: true })
		await until(() => host.variables.last_error.startsWith('/kr/1/ampmode:'), 3000, 'the refusal')
		expect(host.variables.last_error).toContain('engineer')
		rig.expectHolds(1, '/ampmode', ['DUAL'])
		expect(host.variables.amp1_mode).toBe('DUAL')
		await host.configure({ host: '127.0.0.1', port: rig.port })
		await bothOnline(host)
	})

	test('amplifiers that go are told gone, and online again with their settings when back', async () => {
		const gone = await host.addFeedback('amp_state', { amp: '2', state: 'gone' })
		const online = await host.addFeedback('amp_state', { amp: '2', state: 'online' })
		const music = await host.addFeedback('slot_recalled', { amp: '2', slot: 3 })
		await host.feedbackIs(music, true)
		await rig.stopAmps()
		await host.feedbackIs(gone, true, 10000)
		await host.variableIs('amp1_state', 'gone')
		expect([host.feedback(online), host.feedback(music)]).toEqual([false, false])
		// What a gone amplifier holds is not known: no gain is shown for it.
		expect([host.variables.amp2_gain_a, host.variables.amp2_mode, host.variables.amp2_delay_b]).toEqual(['', '', ''])
		await until(() => host.lastStatus.status === 'unknown_warning', 3000, 'the warning')
		await fails('delay_set', { amp: '2', channel: '1', delay: 1 }, /is gone/)

		await rig.startAmps()
		await host.feedbackIs(online, true, 15000)
		await host.feedbackIs(music, true)
		await host.variableIs('amp1_state', 'online', 15000)
		await host.variableIs('amp1_gain_a', '-2.0')
		expect(host.variables.amp2_slot3_name).toBe('MUSIC')
		await until(() => host.lastStatus.status === 'ok', 3000, 'the status ok')
	})

	test('the bridge restarted under the module: the link is lost, then taken up again', async () => {
		const lost = await host.addFeedback('link_lost', {})
		const online = await host.addFeedback('amp_state', { amp: '1', state: 'online' })
		await host.feedbackIs(lost, false)
		await rig.stopServe()
		await host.feedbackIs(lost, true, 10000)
		await host.variableIs('link', 'lost')
		await host.variableIs('amp1_state', 'unknown')
		expect([host.feedback(online), host.variables.amp1_gain_a]).toEqual([false, ''])
		expect(host.lastStatus.status).toBe('connection_failure')
		await fails('gain_set', { amp: '1', channel: '1', gain: 1 }, /does not answer/)

		await rig.serve()
		await host.feedbackIs(lost, false, 10000)
		await host.feedbackIs(online, true, 10000)
		await bothOnline(host)
		await ok('gain_set', { amp: '1', channel: '1', gain: 1 })
		await rig.keeps(1, GAIN_A, ['1'])
		await host.variableIs('amp1_gain_a', '+1.0')
	})
})

describe.skipIf(why)('kredit-cli serve --role engineer', () => {
	let rig, host

	beforeAll(async () => {
		rig = new Rig()
		writeStates(rig)
		await rig.startAmps()
		// The module before the bridge: it waits for it, and takes it up when it answers.
		rig.port = await freePort()
		host = await CompanionHost.start({ host: '127.0.0.1', port: rig.port, role: 'engineer' })
		await until(() => host.lastStatus?.status === 'connecting', 3000, 'the module to wait for the bridge')
		await rig.serve(['--role', 'engineer'])
		await bothOnline(host)
	})
	afterAll(async () => {
		await host?.stop()
		await rig?.close()
	})

	test('the mode changes with its confirmation; both channels of a linked mode are channel A', async () => {
		expect(await host.action('amp_mode', { amp: '1', mode: 'STEREO', confirm: true })).toEqual({ success: true })
		await rig.keeps(1, '/ampmode', ['STEREO'])
		await host.variableIs('amp1_mode', 'STEREO')
		rig.expectHolds(2, '/ampmode', ['DUAL'])

		expect(await host.action('gain_set', { amp: '1', channel: 'both', gain: 2 })).toEqual({ success: true })
		await rig.keeps(1, GAIN_A, ['2'])
		await host.variableIs('amp1_gain_a', '+2.0')
		expect(rig.bridgeLog()).not.toContain('refused')
		expect(host.variables.last_error).toBe('')
	})
})
