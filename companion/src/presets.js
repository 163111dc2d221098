// The presets: a page for a rack of up to eight amplifiers, one column each (its state, recall of
// slots 1-4, channel A and B gain +1 and -1 dB), recall on all, the link, and per amplifier an
// encoder for each channel's gain and its levels.
'use strict'

const { COLOURS } = require('./feedbacks')
const { RACK } = require('./variables')

const RECALLS = 4
const STEP_DB = 1

/** The rack page, row by row, as preset ids (one column per amplifier). */
function pageLayout(amps = RACK) {
	const column = (i) => [
		`amp${i}_state`,
		...Array.from({ length: RECALLS }, (_, n) => `amp${i}_recall${n + 1}`),
		`amp${i}_a_up`,
		`amp${i}_a_down`,
		`amp${i}_b_up`,
		`amp${i}_b_down`,
	]
	const columns = Array.from({ length: amps }, (_, k) => column(k + 1))
	return columns[0].map((_, row) => columns.map((c) => c[row]))
}

function button(category, name, text, steps, feedbacks = [], options) {
	const preset = {
		type: 'button',
		category,
		name,
		style: { text, size: 'auto', color: COLOURS.white, bgcolor: COLOURS.black },
		steps,
		feedbacks,
	}
	if (options) preset.options = options
	return preset
}

const press = (actionId, options) => [{ down: [{ actionId, options }], up: [] }]

function presetDefinitions(label) {
	const v = (name) => `$(${label}:${name})`
	const presets = {}

	for (let i = 1; i <= RACK; i++) {
		const category = `Amplifier ${i}`
		const amp = String(i)
		presets[`amp${i}_state`] = button(
			category,
			`Amplifier ${i}: state`,
			`${v(`amp${i}_name`)}\\n${v(`amp${i}_state`)}`,
			[{ down: [], up: [] }],
			[
				{
					feedbackId: 'amp_state',
					options: { amp, state: 'online' },
					style: { bgcolor: COLOURS.online, color: COLOURS.white },
				},
				{
					feedbackId: 'amp_state',
					options: { amp, state: 'offline' },
					style: { bgcolor: COLOURS.offline, color: COLOURS.black },
				},
				{
					feedbackId: 'amp_state',
					options: { amp, state: 'gone' },
					style: { bgcolor: COLOURS.gone, color: COLOURS.white },
				},
				{ feedbackId: 'link_lost', options: {}, style: { bgcolor: COLOURS.lost, color: COLOURS.white } },
			],
		)
		for (let n = 1; n <= RECALLS; n++)
			presets[`amp${i}_recall${n}`] = button(
				category,
				`Amplifier ${i}: recall slot ${n}`,
				`Recall ${n}\\n${v(`amp${i}_slot${n}_name`)}`,
				press('recall', { amp, slot: n }),
				[
					{
						feedbackId: 'slot_recalled',
						options: { amp, slot: n },
						style: { bgcolor: COLOURS.recalled, color: COLOURS.black },
					},
				],
			)
		for (const [c, ch] of [
			['1', 'a'],
			['2', 'b'],
		]) {
			const C = ch.toUpperCase()
			const limit = [
				{ feedbackId: 'limit', options: { amp, channel: c }, style: { bgcolor: COLOURS.limit, color: COLOURS.white } },
			]
			for (const [dir, step] of [
				['up', STEP_DB],
				['down', -STEP_DB],
			])
				presets[`amp${i}_${ch}_${dir}`] = button(
					category,
					`Amplifier ${i}: channel ${C} gain ${step > 0 ? '+' : '-'}${STEP_DB} dB`,
					`${C} ${step > 0 ? '+' : '-'}${STEP_DB} dB\\n${v(`amp${i}_gain_${ch}`)}`,
					press('gain_step', { amp, channel: c, step }),
					limit,
				)
			presets[`amp${i}_${ch}_encoder`] = button(
				category,
				`Amplifier ${i}: channel ${C} gain (encoder, ${STEP_DB} dB a detent)`,
				`${C} gain\\n${v(`amp${i}_gain_${ch}`)}`,
				[
					{
						down: [],
						up: [],
						rotate_left: [{ actionId: 'gain_step', options: { amp, channel: c, step: -STEP_DB } }],
						rotate_right: [{ actionId: 'gain_step', options: { amp, channel: c, step: STEP_DB } }],
					},
				],
				limit,
				{ rotaryActions: true },
			)
		}
		presets[`amp${i}_levels`] = button(
			category,
			`Amplifier ${i}: levels`,
			`In ${v(`amp${i}_in_a`)} ${v(`amp${i}_in_b`)}\\nOut ${v(`amp${i}_out_a`)} ${v(`amp${i}_out_b`)}`,
			[{ down: [], up: [] }],
			[
				{
					feedbackId: 'limit',
					options: { amp, channel: 'any' },
					style: { bgcolor: COLOURS.limit, color: COLOURS.white },
				},
				{
					feedbackId: 'clip',
					options: { amp, channel: 'any' },
					style: { bgcolor: COLOURS.clip, color: COLOURS.white },
				},
			],
		)
	}

	for (let n = 1; n <= RECALLS; n++)
		presets[`all_recall${n}`] = button(
			'Rack',
			`Recall slot ${n} on every amplifier`,
			`All\\nrecall ${n}`,
			press('recall', { amp: 'all', slot: n }),
		)
	presets.link = button(
		'Rack',
		'The link to the bridge',
		`Bridge\\n${v('link')}`,
		[{ down: [], up: [] }],
		[{ feedbackId: 'link_lost', options: {}, style: { bgcolor: COLOURS.gone, color: COLOURS.white } }],
	)
	return presets
}

module.exports = { presetDefinitions, pageLayout, RECALLS, STEP_DB }
