// The module's actions. Each sends what the user chose and nothing else: a relative gain step is
// the bridge's own relative address (the bridge adds it to what the amplifier holds), and where a
// parameter's message carries more than the value chosen (a delay with its polarity, a PEQ band's
// gain with its type, frequency and Q) the rest is what the subscription last delivered.
//
// Nothing is sent that the bridge would refuse for what the module knows: an amplifier it has not
// told of or that is not online, channel B while the mode links the channels, a write the role the
// connection is set up for does not take (read: none; operate: no mode change, and no message that
// moves a gain by more than 6 dB). An action that cannot be carried out fails with the reason; what
// the bridge refuses all the same it answers with "/kr/error", which the module logs and shows in
// $(kredit:last_error).
'use strict'

const { SLOTS } = require('./rack')
const { ampOption, channelOption, resolveChannels } = require('./options')

const MODES = [
	{ id: 'DUAL', label: 'Dual' },
	{ id: 'STEREO', label: 'Stereo' },
	{ id: 'BIAMP1', label: 'Bi-Amp 1' },
	{ id: 'BIAMP2', label: 'Bi-Amp 2' },
	{ id: 'BRIDGE', label: 'Bridge' },
]

/** In the bridge's role operate one message moves a gain by at most this (dB). */
const OPERATE_GAIN_STEP = 6

/** The amplifier as the address names it: its position or its name, as the user chose. */
function ampPart(value) {
	const ref = String(value ?? '').trim()
	if (ref === '') throw new Error('no amplifier chosen')
	if (/[\s/#*,?[\]{}!]/.test(ref))
		throw new Error(`"${ref}" cannot stand in an OSC address: choose the amplifier by its position`)
	return ref
}

/** A number as an option gives it (a number, or a decimal number as text); nothing else, not even an empty text. */
function numberOf(value, what, low, high) {
	const n =
		typeof value === 'number'
			? value
			: typeof value === 'string' && /^\s*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)\s*$/.test(value)
				? Number(value)
				: NaN
	if (!Number.isFinite(n) || n < low || n > high)
		throw new Error(`${what} is a number of ${low} .. ${high}, not "${value}"`)
	return n
}

/** `value` on the parameter's step, as the bridge takes it. */
const onStep = (value, step) => Math.round(value / step) * step

/** The refusal of any write: a configuration refused, a bridge that does not answer, the role read. */
function mayWrite(self) {
	if (self.configProblem) throw new Error(`not sent: the connection's configuration is refused (${self.configProblem})`)
	if (!self.linkUp) throw new Error(`not sent: the bridge at ${self.link?.where ?? '?'} does not answer`)
	if (self.role === 'read')
		throw new Error(
			'not sent: the bridge serves the role read (this connection\'s "Bridge role"), which takes no write',
		)
}

/** The amplifier a write goes to: one the bridge has told of, online; an error otherwise. */
function writableAmp(self, ref) {
	mayWrite(self)
	const amp = self.rack.find(ref)
	if (!amp) throw new Error(`not sent: amplifier "${ref}" is not one the bridge has told of (or two have that name)`)
	if (!amp.online) throw new Error(`not sent: amplifier ${amp.index} (${amp.name}) is ${amp.state}`)
	return amp
}

/** What the subscription delivered last of `node` of the amplifier; an error while not known. */
function heldValues(amp, node) {
	const values = amp.nodes.get(node)
	if (!values) throw new Error(`not sent: ${node} of amplifier ${amp.index} is not known yet`)
	return values
}

/** The cap of the role operate on a message that moves a gain from `held` to `wanted`. */
function withinGainCap(self, held, wanted, what) {
	const delta = wanted - held
	if (self.role === 'operate' && Math.abs(delta) > OPERATE_GAIN_STEP + 0.01)
		throw new Error(
			`not sent: ${what} would move by ${delta.toFixed(1)} dB; in the bridge's role operate one message moves a gain by at most ${OPERATE_GAIN_STEP} dB`,
		)
}

const f = (value) => ({ type: 'f', value })
const i = (value) => ({ type: 'i', value })
const s = (value) => ({ type: 's', value })

function actionDefinitions(self) {
	const amp = ampOption(self.rack)
	const ampOrAll = ampOption(self.rack, { all: true })
	const channel = channelOption()
	const send = (address, args) => self.sendToBridge(address, args)

	return {
		recall: {
			name: 'Recall a slot',
			description: "Recalls one of the amplifier's twenty preset slots, on one amplifier or on all the bridge serves",
			options: [ampOrAll, { type: 'number', id: 'slot', label: 'Slot', default: 1, min: 1, max: SLOTS, step: 1 }],
			callback: async ({ options }) => {
				const slot = numberOf(options.slot, 'the slot', 1, SLOTS)
				if (!Number.isInteger(slot)) throw new Error(`the slot is a whole number, not ${slot}`)
				if (options.amp !== 'all') {
					const ref = ampPart(options.amp)
					writableAmp(self, ref)
					return send(`/kr/${ref}/preset/load`, [i(slot)])
				}
				mayWrite(self)
				const amps = self.rack.indexes().map((n) => self.rack.amps.get(n))
				if (amps.length === 0) throw new Error('not sent: the bridge has told of no amplifier yet')
				const away = amps.filter((a) => !a.online)
				if (away.length === amps.length) throw new Error('not sent: no amplifier is online')
				for (const a of amps) if (a.online) send(`/kr/${a.index}/preset/load`, [i(slot)])
				if (away.length > 0)
					throw new Error(
						`the recall of slot ${slot} went to the amplifiers online; not sent to ${away.map((a) => `${a.index} (${a.name}, ${a.state})`).join(', ')}`,
					)
			},
		},
		gain_set: {
			name: 'Crossover gain: set',
			description: "Sets the channel's crossover gain (-12 .. +12 dB, on its 0.1 dB step)",
			options: [
				amp,
				channel,
				{ type: 'number', id: 'gain', label: 'Gain (dB)', default: 0, min: -12, max: 12, step: 0.1 },
			],
			callback: async ({ options }) => {
				const ref = ampPart(options.amp)
				const gain = numberOf(options.gain, 'the gain', -12, 12)
				const amp = writableAmp(self, ref)
				const channels = resolveChannels(amp, options.channel)
				if (self.role === 'operate')
					for (const c of channels) {
						const held = amp.gain(c)
						if (typeof held !== 'number') throw new Error(`not sent: the gain of channel ${c} is not known yet`)
						withinGainCap(self, held, onStep(gain, 0.1), `the gain of channel ${'AB'[c - 1]}`)
					}
				for (const c of channels) send(`/kr/${ref}/channel/${c}/xover/gain`, [f(gain)])
			},
		},
		gain_step: {
			name: 'Crossover gain: step up or down',
			description:
				"Moves the channel's crossover gain by a step (an encoder's detent); the bridge adds it to what the amplifier holds. In the role operate one step is at most 6 dB (a larger one is not sent)",
			options: [
				amp,
				channel,
				{ type: 'number', id: 'step', label: 'Step (dB)', default: 1, min: -24, max: 24, step: 0.1 },
			],
			callback: async ({ options }) => {
				const ref = ampPart(options.amp)
				const step = numberOf(options.step, 'the step', -24, 24)
				if (step === 0) return
				const amp = writableAmp(self, ref)
				const channels = resolveChannels(amp, options.channel)
				withinGainCap(self, 0, step, 'the step')
				for (const c of channels) send(`/kr/${ref}/channel/${c}/xover/gain/rel`, [f(step)])
			},
		},
		delay_set: {
			name: 'Delay: set',
			description:
				"Sets the channel's delay (0 .. 300 ms, on its 0.01 ms step); the polarity stays as the amplifier has it",
			options: [
				amp,
				channel,
				{ type: 'number', id: 'delay', label: 'Delay (ms)', default: 0, min: 0, max: 300, step: 0.01 },
			],
			callback: async ({ options }) => {
				const ref = ampPart(options.amp)
				const delay = numberOf(options.delay, 'the delay', 0, 300)
				const amp = writableAmp(self, ref)
				const messages = resolveChannels(amp, options.channel).map((c) => {
					const node = `/channel/${c}/delay`
					const [, polarity] = heldValues(amp, node)
					return [`/kr/${ref}${node}`, [f(delay), i(polarity)]]
				})
				for (const [address, args] of messages) send(address, args)
			},
		},
		polarity_set: {
			name: 'Polarity: set or toggle',
			description: "Sets the channel's polarity, or inverts the one the amplifier has; the delay stays as it is",
			options: [
				amp,
				channel,
				{
					type: 'dropdown',
					id: 'polarity',
					label: 'Polarity',
					default: 'toggle',
					choices: [
						{ id: '0', label: 'Normal (0°)' },
						{ id: '180', label: 'Inverted (180°)' },
						{ id: 'toggle', label: 'Toggle' },
					],
				},
			],
			callback: async ({ options }) => {
				const ref = ampPart(options.amp)
				if (!['0', '180', 'toggle'].includes(String(options.polarity)))
					throw new Error(`the polarity is 0, 180 or toggle, not "${options.polarity}"`)
				const amp = writableAmp(self, ref)
				const messages = resolveChannels(amp, options.channel).map((c) => {
					const node = `/channel/${c}/delay`
					const [delay, held] = heldValues(amp, node)
					const polarity = options.polarity === 'toggle' ? (held === 180 ? 0 : 180) : Number(options.polarity)
					return [`/kr/${ref}${node}`, [f(delay), i(polarity)]]
				})
				for (const [address, args] of messages) send(address, args)
			},
		},
		peq_gain_set: {
			name: 'PEQ band: set its gain',
			description:
				"Sets the gain of one of the channel's eight PEQ bands (-15 .. +15 dB, on its 0.5 dB step); its type, frequency and Q stay as the amplifier has them",
			options: [
				amp,
				channel,
				{ type: 'number', id: 'band', label: 'Band', default: 1, min: 1, max: 8, step: 1 },
				{ type: 'number', id: 'gain', label: 'Gain (dB)', default: 0, min: -15, max: 15, step: 0.5 },
			],
			callback: async ({ options }) => {
				const ref = ampPart(options.amp)
				const band = numberOf(options.band, 'the band', 1, 8)
				if (!Number.isInteger(band)) throw new Error(`the band is a whole number, not ${band}`)
				const gain = numberOf(options.gain, 'the gain', -15, 15)
				const amp = writableAmp(self, ref)
				const messages = resolveChannels(amp, options.channel).map((c) => {
					const node = `/channel/${c}/peq/${band}`
					const [type, freq, held, q] = heldValues(amp, node)
					// A band that is off is heard at no gain, whatever gain it keeps.
					if (type !== 'OFF') withinGainCap(self, held, onStep(gain, 0.5), `band ${band}'s gain`)
					return [`/kr/${ref}${node}`, [s(type), f(freq), f(gain), f(q)]]
				})
				for (const [address, args] of messages) send(address, args)
			},
		},
		amp_mode: {
			name: 'Amplifier mode (engineer role only)',
			description:
				'Changes the amplifier mode (Dual, Stereo, Bi-Amp 1, Bi-Amp 2, Bridge), which changes what every speaker on the amplifier gets. ' +
				"Only a bridge that serves the role engineer takes it (kredit-cli serve --role engineer, or the editor's Remote control role Engineer), " +
				'and the module sends it only when this connection\'s "Bridge role" is engineer; ' +
				'the bridge asks no question, so the change goes with its confirm argument, and only when "Confirm the mode change" is ticked',
			options: [
				amp,
				{ type: 'dropdown', id: 'mode', label: 'Mode', default: 'DUAL', choices: MODES },
				{
					type: 'static-text',
					id: 'warning',
					label: 'Needs the engineer role',
					value:
						'Sent only when the connection\'s "Bridge role" is engineer, and the bridge refuses it unless it serves that role. The speakers get the new mode at once: nobody is asked.',
				},
				{ type: 'checkbox', id: 'confirm', label: 'Confirm the mode change', default: false },
			],
			callback: async ({ options }) => {
				const ref = ampPart(options.amp)
				if (!MODES.some((m) => m.id === options.mode)) throw new Error(`no amplifier mode "${options.mode}"`)
				if (options.confirm !== true)
					throw new Error('not sent: an amplifier mode change goes only with "Confirm the mode change" ticked')
				if (self.role !== 'engineer')
					throw new Error(
						`not sent: the amplifier mode needs the bridge's role engineer, and this connection is set up for a bridge serving the role ${self.role} (its "Bridge role")`,
					)
				writableAmp(self, ref)
				send(`/kr/${ref}/ampmode`, [s(options.mode), s('confirm')])
			},
		},
	}
}

module.exports = { actionDefinitions, MODES, OPERATE_GAIN_STEP }
