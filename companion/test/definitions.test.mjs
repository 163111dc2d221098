// What the module gives Companion before any bridge answers: a manifest Companion takes, and
// presets that name only the actions, feedbacks, options and variables the module defines.
import dgram from 'node:dgram'
import fs from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { CompanionHost, manifestPath } from './companion-host.mjs'

const require = createRequire(import.meta.url)
const { validateManifest } = require('@companion-module/base')
const { pageLayout } = require('../src/presets.js')

describe("the module's definitions", () => {
	let host, silent

	beforeAll(async () => {
		// A port that takes datagrams and never answers.
		silent = dgram.createSocket('udp4')
		await new Promise((resolve) => silent.bind(0, '127.0.0.1', resolve))
		host = await CompanionHost.start({ host: '127.0.0.1', port: silent.address().port }, { label: 'rack' })
	})
	afterAll(async () => {
		await host?.stop()
		silent?.close()
	})

	test('the manifest is one Companion takes, and its entrypoint registers with the host API', () => {
		const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'))
		expect(() => validateManifest(manifest, false)).not.toThrow()
		expect(fs.existsSync(path.resolve(path.dirname(manifestPath), manifest.runtime.entrypoint))).toBe(true)
		expect(host.registration.connectionId).toBe('kredit-test')
		expect(host.registration.apiVersion).toBe(require('@companion-module/base/package.json').version)
	})

	test('presets name only what is defined: actions, feedbacks, their options, variables', () => {
		const variables = new Set(host.variableDefinitions.map((v) => v.id))
		const problems = []
		const check = (where, kind, definitions, id, options) => {
			const def = definitions[id]
			if (!def) return problems.push(`${where}: no ${kind} ${id}`)
			const known = new Set(def.options.map((o) => o.id))
			for (const [key, value] of Object.entries(options)) {
				if (!known.has(key)) problems.push(`${where}: ${kind} ${id} has no option ${key}`)
				const option = def.options.find((o) => o.id === key)
				if (option?.type === 'dropdown' && !option.allowCustom && !option.choices.some((c) => c.id === value))
					problems.push(`${where}: ${kind} ${id} option ${key} has no choice ${value}`)
			}
		}
		for (const p of host.presets) {
			for (const step of p.steps)
				for (const actions of Object.values(step))
					for (const a of actions) check(p.id, 'action', host.actions, a.actionId, a.options)
			for (const f of p.feedbacks) check(p.id, 'feedback', host.feedbackDefinitions, f.feedbackId, f.options)
			for (const [, label, name] of p.style.text.matchAll(/\$\(([^:)]+):([^)]+)\)/g)) {
				if (label !== 'rack') problems.push(`${p.id}: names the connection ${label}`)
				if (!variables.has(name)) problems.push(`${p.id}: no variable ${name}`)
			}
		}
		expect(problems).toEqual([])
	})

	test('the rack page: a column of state, recall 1-4 and gain +1/-1 dB per channel for each of eight amplifiers', () => {
		const byId = Object.fromEntries(host.presets.map((p) => [p.id, p]))
		const page = pageLayout()
		expect([page.length, page[0].length]).toEqual([9, 8])
		for (const row of page) for (const id of row) expect(byId[id], id).toBeDefined()
		const column = page.map((row) => byId[row[4]])
		expect(column[0].feedbacks.map((f) => f.options.state ?? f.feedbackId)).toEqual([
			'online',
			'offline',
			'gone',
			'link_lost',
		])
		expect(column.slice(1, 5).map((p) => p.steps[0].down[0].options)).toEqual(
			[1, 2, 3, 4].map((slot) => ({ amp: '5', slot })),
		)
		expect(column.slice(5).map((p) => p.steps[0].down[0])).toEqual(
			[
				['1', 1],
				['1', -1],
				['2', 1],
				['2', -1],
			].map(([channel, step]) => ({ actionId: 'gain_step', options: { amp: '5', channel, step } })),
		)
	})

	test('actions fail with the reason while no bridge answers', async () => {
		const r = await host.action('gain_set', { amp: '1', channel: '1', gain: 0 })
		expect(r).toEqual({ success: false, errorMessage: expect.stringMatching(/does not answer/) })
	})
})
