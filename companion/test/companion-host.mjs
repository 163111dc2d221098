// A small stand-in for Companion's module host, at the edge the base package defines: the module
// is started as Companion starts one (node on the manifest's entrypoint, as a child process with
// an IPC channel and MODULE_MANIFEST, CONNECTION_ID and VERIFICATION_TOKEN in its environment),
// registers, and is then driven with the host API's calls (init, updateFeedbacks, executeAction,
// destroy). What the module tells the host (definitions, variable values, feedback values,
// status, log) is kept for the tests to look at.
import { fork } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const here = path.dirname(fileURLToPath(import.meta.url))
export const manifestPath = path.resolve(here, '../companion/manifest.json')

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

/** Waits until `check()` gives something truthy (looking every 10 ms) and returns it; throws after `ms`. */
export async function until(check, ms = 5000, what = 'the condition') {
	const end = Date.now() + ms
	for (;;) {
		const v = check()
		if (v) return v
		if (Date.now() >= end) throw new Error(`waited ${ms} ms for ${what}`)
		await sleep(10)
	}
}

export class CompanionHost {
	/** Starts the module, registers it and initialises it with `config` under `label`. */
	static async start(config, { label = 'kredit' } = {}) {
		const host = new CompanionHost(label)
		await host.registered
		await host.call('init', {
			label,
			isFirstInit: false,
			config,
			secrets: {},
			lastUpgradeIndex: -1,
			feedbacks: {},
			actions: {},
		})
		return host
	}

	constructor(label) {
		this.label = label
		this.actions = {}
		this.feedbackDefinitions = {}
		this.variableDefinitions = []
		this.presets = []
		this.variables = {}
		/** When each variable was set last (performance.now()). */
		this.variableTimes = {}
		this.feedbackValues = {}
		this.status = []
		this.logs = []
		this.output = ''
		this.pending = new Map()
		this.nextId = 1
		this.nextFeedback = 1

		const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'))
		const entry = path.resolve(path.dirname(manifestPath), manifest.runtime.entrypoint)
		this.child = fork(entry, [], {
			env: {
				...process.env,
				MODULE_MANIFEST: manifestPath,
				CONNECTION_ID: 'kredit-test',
				VERIFICATION_TOKEN: 'token-of-the-test',
			},
			stdio: ['ignore', 'pipe', 'pipe', 'ipc'],
		})
		for (const stream of [this.child.stdout, this.child.stderr]) stream.on('data', (d) => (this.output += d))
		this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })))
		this.registered = new Promise((resolve, reject) => {
			this.onRegister = resolve
			this.exited.then(({ code }) =>
				reject(new Error(`the module ended (${code}) before it registered:\n${this.output}`)),
			)
		})
		this.child.on('message', (m) => this.#received(m))
	}

	#received(m) {
		if (m.direction === 'response') {
			const p = this.pending.get(m.callbackId)
			if (!p) return
			this.pending.delete(m.callbackId)
			const data = m.payload ? JSON.parse(m.payload) : undefined
			if (m.success) p.resolve(data)
			else p.reject(new Error(data?.message ?? JSON.stringify(data)))
			return
		}
		const payload = m.payload ? JSON.parse(m.payload) : undefined
		const answer = (result) =>
			m.callbackId &&
			this.child.send({
				direction: 'response',
				callbackId: m.callbackId,
				success: true,
				payload: JSON.stringify(result),
			})
		switch (m.name) {
			case 'register':
				this.registration = payload
				answer({})
				this.onRegister()
				return
			case 'setActionDefinitions':
				this.actions = Object.fromEntries(payload.actions.map((a) => [a.id, a]))
				return
			case 'setFeedbackDefinitions':
				this.feedbackDefinitions = Object.fromEntries(payload.feedbacks.map((f) => [f.id, f]))
				return
			case 'setVariableDefinitions':
				this.variableDefinitions = payload.variables
				for (const { id, value } of payload.newValues ?? []) this.variables[id] = value
				return
			case 'setVariableValues':
				for (const { id, value } of payload.newValues) {
					this.variables[id] = value
					this.variableTimes[id] = performance.now()
				}
				return
			case 'setPresetDefinitions':
				this.presets = payload.presets
				return
			case 'updateFeedbackValues':
				for (const { id, value } of payload.values) this.feedbackValues[id] = value
				return
			case 'set-status':
				this.status.push(payload)
				return
			case 'log-message':
				this.logs.push(payload)
				return
			case 'parseVariablesInString':
				answer({ text: payload.text, variableIds: [] })
				return
			default:
				answer(undefined)
		}
	}

	call(name, payload) {
		const callbackId = this.nextId++
		return new Promise((resolve, reject) => {
			this.pending.set(callbackId, { resolve, reject })
			this.child.send({ direction: 'call', name, payload: JSON.stringify(payload), callbackId })
		})
	}

	/** The connection's configuration changed in Companion (its Connections page). */
	configure(config) {
		return this.call('updateConfigAndLabel', { label: this.label, config, secrets: {} })
	}

	/** Runs an action as a button press does: { success, errorMessage }. */
	action(actionId, options) {
		const id = `action-${this.nextId}`
		return this.call('executeAction', {
			action: { id, controlId: 'bank:1-1-1', actionId, options, upgradeIndex: null, disabled: false },
			surfaceId: undefined,
		})
	}

	/** Places a feedback on a button; returns its id, whose value feedback(id) gives. */
	async addFeedback(feedbackId, options) {
		const id = `feedback-${this.nextFeedback++}`
		await this.call('updateFeedbacks', {
			feedbacks: {
				[id]: {
					id,
					controlId: `bank:1-1-${this.nextFeedback}`,
					feedbackId,
					options,
					isInverted: false,
					upgradeIndex: null,
					disabled: false,
				},
			},
		})
		return id
	}

	feedback(id) {
		return this.feedbackValues[id]
	}

	/** Waits until feedback `id` is `value`. */
	feedbackIs(id, value, ms) {
		return until(
			() => this.feedbackValues[id] === value,
			ms,
			`feedback ${id} to be ${value} (it is ${this.feedbackValues[id]})`,
		)
	}

	/** Waits until variable `name` is `value`. */
	variableIs(name, value, ms) {
		return until(
			() => this.variables[name] === value,
			ms,
			`$(${this.label}:${name}) to be ${JSON.stringify(value)} (it is ${JSON.stringify(this.variables[name])})`,
		)
	}

	get lastStatus() {
		return this.status.at(-1)
	}

	async stop() {
		if (this.child.exitCode === null && this.child.signalCode === null) {
			await Promise.race([this.call('destroy', {}).catch(() => {}), sleep(2000)])
			this.child.kill('SIGTERM')
		}
		return this.exited
	}
}
