// Draws the module's rack page as Companion lays buttons out (a grid, one column per amplifier):
// each button's text with the module's variables put in, and its colours with the feedbacks the
// module reports turned on, from a live run of the module against kredit-cli serve and eight
// emulated amplifiers (slots recalled, gains stepped, a limit light, one amplifier unplugged).
// A drawing made from what the module tells Companion, not a screenshot of Companion.
//   node tools/draw-page.mjs OUT.png          (ImageMagick's convert draws it)
import { execFileSync } from 'node:child_process'
import { createRequire } from 'node:module'
import { CompanionHost, sleep, until } from '../test/companion-host.mjs'
import { Rig, missing, settings, stateFile } from '../test/rig.mjs'

const require = createRequire(import.meta.url)
const { pageLayout } = require('../src/presets.js')

const out = process.argv[2]
if (!out) {
	console.error('usage: node tools/draw-page.mjs OUT.png')
	process.exit(1)
}
const why = missing()
if (why) {
	console.error(`not drawn: ${why}`)
	process.exit(1)
}

const SIZE = 96
const GAP = 8
const TOP = 64
const hex = (rgb) => `#${rgb.toString(16).padStart(6, '0')}`
const quoted = (text) => `'${text.replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`

const rig = new Rig()
let host
try {
	const slots = { 2: ['SPEECH', settings()], 3: ['MUSIC', settings()], 4: ['BAND', settings()] }
	for (let n = 1; n <= 7; n++) rig.writeState(n, stateFile(`STAGE-${n}`, settings(), slots))
	rig.writeState(8, stateFile('FILL', settings(), slots))
	await rig.startAmps({ count: 7, name: 'STAGE' })
	const fill = await rig.startAmp(8, 'FILL')
	await rig.serve()
	host = await CompanionHost.start({ host: '127.0.0.1', port: rig.port })
	await until(
		() => [1, 2, 3, 4, 5, 6, 7, 8].every((i) => host.variables[`amp${i}_state`] === 'online'),
		20000,
		'the rack',
	)

	// Every feedback of the page's buttons, placed as Companion places a preset's.
	const presets = Object.fromEntries(host.presets.map((p) => [p.id, p]))
	const placed = {}
	for (const row of pageLayout())
		for (const id of row) {
			placed[id] = []
			for (const f of presets[id].feedbacks)
				placed[id].push({ id: await host.addFeedback(f.feedbackId, f.options), style: f.style })
		}

	const act = async (actionId, options) => {
		const r = await host.action(actionId, options)
		if (!r.success) throw new Error(`${actionId}: ${r.errorMessage}`)
	}
	await act('recall', { amp: 'all', slot: 2 })
	await until(() => host.variables.amp8_slot === 2, 5000, 'the recall')
	await act('recall', { amp: '3', slot: 3 })
	for (let k = 0; k < 3; k++) await act('gain_step', { amp: '1', channel: '1', step: 1 })
	await act('gain_set', { amp: '5', channel: '2', gain: -4.5 })
	const peer = await rig.peer()
	await peer.send('/kr/4/channel/1/limiter', ['f', 0.1], ['f', 100], ['f', 50])
	await sleep(500)
	await fill.stop()
	await until(() => host.variables.amp8_state === 'gone', 10000, 'the amplifier unplugged')
	await sleep(500)

	const page = pageLayout()
	const width = GAP + page[0].length * (SIZE + GAP)
	const height = TOP + page.length * (SIZE + GAP)
	const draw = [`font 'DejaVu-Sans'`, `text-anchor middle`]
	draw.push(
		`fill '#d0d0d0'`,
		`font-size 15`,
		`text ${width / 2},24 ${quoted('KR Edit module: the rack page of its presets (a drawing, not a Companion screenshot)')}`,
	)
	draw.push(
		`fill '#909090'`,
		`font-size 11`,
		`text ${width / 2},44 ${quoted('texts, variables and feedback colours as the module reports them, live against kredit-cli serve and 8 emulated amplifiers (FILL unplugged)')}`,
	)
	page.forEach((row, r) =>
		row.forEach((id, c) => {
			const preset = presets[id]
			const style = { ...preset.style }
			for (const f of placed[id]) if (host.feedback(f.id) === true) Object.assign(style, f.style)
			const lines = style.text
				.replace(/\$\(([^:)]+):([^)]+)\)/g, (_, _label, name) => String(host.variables[name] ?? ''))
				.split('\\n')
			const x = GAP + c * (SIZE + GAP)
			const y = TOP + r * (SIZE + GAP)
			draw.push(
				`fill '${hex(style.bgcolor)}'`,
				`stroke '#3a3a3a'`,
				`roundrectangle ${x},${y} ${x + SIZE},${y + SIZE} 6,6`,
				`stroke none`,
			)
			const longest = Math.max(...lines.map((l) => l.length))
			const size = Math.min(16, Math.floor((SIZE - 10) / (0.62 * Math.max(longest, 1))))
			const first = y + SIZE / 2 - ((lines.length - 1) * size * 1.25) / 2 + size * 0.35
			draw.push(`fill '${hex(style.color)}'`, `font-size ${size}`)
			lines.forEach((line, k) =>
				draw.push(`text ${x + SIZE / 2},${(first + k * size * 1.25).toFixed(1)} ${quoted(line)}`),
			)
		}),
	)
	execFileSync('convert', [
		'-size',
		`${width}x${height}`,
		'xc:#1b1b1b',
		'-draw',
		draw.join('\n'),
		'-depth',
		'8',
		'-colors',
		'64',
		out,
	])
	console.log(`drawn: ${out} (${width}x${height})`)
} finally {
	await host?.stop()
	await rig.close()
}
