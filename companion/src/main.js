// KR Edit's Companion module: the amplifiers of a KR Edit OSC bridge (kredit-cli serve, or the
// editor's "Remote control (OSC)") on buttons, with their state from the bridge's subscription.
'use strict'

const { InstanceBase, InstanceStatus, Regex, runEntrypoint } = require('@companion-module/base')
const { readConfig, DEFAULT_HOST, DEFAULT_PORT, DEFAULT_ROLE } = require('./config')
const { BridgeLink } = require('./link')
const { Rack } = require('./rack')
const { actionDefinitions } = require('./actions')
const { feedbackDefinitions } = require('./feedbacks')
const { presetDefinitions } = require('./presets')
const { variableDefinitions, ampValues, RACK } = require('./variables')
const UpgradeScripts = require('./upgrades')

// Variables and feedbacks follow the deliveries within this time, each change gathered with those
// that come with it (a snapshot is hundreds of messages at once; levels come ten times a second
// per amplifier).
const FLUSH_MS = 5

/** Which feedbacks a change of the rack may turn. */
const FEEDBACKS_OF = {
	// A line of the list carries the state too.
	line: ['amp_state', 'slot_recalled', 'limit', 'clip', 'polarity_inverted'],
	state: ['amp_state', 'slot_recalled', 'limit', 'clip', 'polarity_inverted'],
	node: ['polarity_inverted'],
	recalled: ['slot_recalled'],
	meter: ['clip'],
	lights: ['limit', 'clip'],
	slot: [],
}
const ALL_FEEDBACKS = [...new Set([...Object.values(FEEDBACKS_OF).flat(), 'link_lost'])]

class KrEditInstance extends InstanceBase {
	constructor(internal) {
		super(internal)
		this.rack = new Rack()
		this.link = null
		this.linkUp = false
		/** The role the bridge serves, as the configuration says: what the actions may send. */
		this.role = DEFAULT_ROLE
		/** Why the configuration is refused ('' when it is not). */
		this.configProblem = ''
		this.definedAmps = 0
		this.names = ''
		this.pendingAmps = new Set()
		this.pendingFeedbacks = new Set()
		this.pendingGlobals = false
		this.pendingStatus = false
		this.statusText = ''
		this.flushTimer = null
		this.namesTimer = null
		this.lastError = ''
	}

	getConfigFields() {
		return [
			{
				type: 'static-text',
				id: 'about',
				width: 12,
				label: 'KR Edit OSC bridge',
				value:
					'Run kredit-cli serve (or turn on "Remote control (OSC)" on the editor\'s Setup page) and give its address and port here, ' +
					'and the role it serves (kredit-cli serve --role, operate unless given): the module sends nothing that role refuses. ' +
					'The amplifier mode action needs the role engineer.',
			},
			{ type: 'textinput', id: 'host', label: 'Bridge host', width: 8, default: DEFAULT_HOST, regex: Regex.HOSTNAME },
			{ type: 'number', id: 'port', label: 'Bridge port', width: 4, default: DEFAULT_PORT, min: 1, max: 65535 },
			{
				type: 'dropdown',
				id: 'role',
				label: 'Bridge role',
				width: 6,
				default: DEFAULT_ROLE,
				choices: [
					{ id: 'read', label: 'read (state only, no writes)' },
					{ id: 'operate', label: 'operate (gains, delay, polarity, PEQ, recall; 6 dB a message)' },
					{ id: 'engineer', label: 'engineer (also the amplifier mode)' },
				],
			},
		]
	}

	async init(config) {
		this.config = config
		this.defineEverything()
		this.connect()
	}

	async configUpdated(config) {
		this.disconnect()
		this.config = config
		this.rack = new Rack()
		this.definedAmps = 0
		this.lastError = ''
		this.defineEverything()
		this.connect()
	}

	async destroy() {
		this.disconnect()
	}

	//==== the link
	connect() {
		let host, port
		try {
			;({ host, port, role: this.role } = readConfig(this.config))
		} catch (e) {
			// Nothing is sent, and no action is taken, until the configuration is mended.
			this.configProblem = e.message
			this.log('error', `the configuration is refused: ${e.message}`)
			this.updateStatus(InstanceStatus.BadConfig, e.message)
			return
		}
		this.configProblem = ''
		this.updateStatus(InstanceStatus.Connecting, `waiting for the bridge at ${host}:${port}`)
		const link = new BridgeLink(host, port)
		this.link = link
		link.on('up', () => {
			this.linkUp = true
			this.log('info', `the bridge at ${link.where} answers`)
			this.changed({ globals: true, feedbacks: ['link_lost'], status: true })
		})
		link.on('down', () => {
			this.linkUp = false
			this.rack.lost()
			this.log('warn', `no word from the bridge at ${link.where}: the link is lost; trying again`)
			this.updateStatus(
				InstanceStatus.ConnectionFailure,
				`no answer from the bridge at ${link.where} (is it running, on this port, with this computer in its --allow?)`,
			)
			this.changed({ amps: this.rack.indexes(), globals: true, feedbacks: ALL_FEEDBACKS })
		})
		link.on('delivery', (m) => this.delivered(m))
		link.on('reply', (m) => this.replied(m))
		link.on('problem', (text) => this.log('warn', text))
		link.open().catch((e) => {
			this.log('error', `cannot open the link: ${e.message}`)
			this.updateStatus(InstanceStatus.UnknownError, e.message)
		})
	}

	disconnect() {
		this.link?.removeAllListeners()
		this.link?.close()
		this.link = null
		this.linkUp = false
		clearTimeout(this.flushTimer)
		clearTimeout(this.namesTimer)
		this.flushTimer = this.namesTimer = null
	}

	/** Sends one message to the bridge; an error (the action's failure) while the link is not up. */
	sendToBridge(address, args) {
		if (!this.link || !this.linkUp)
			throw new Error(`not sent: the bridge at ${this.link?.where ?? '?'} does not answer`)
		if (!this.link.send(address, args)) throw new Error(`not sent: ${address} could not go to the bridge`)
	}

	delivered(m) {
		if (m.address === '/kr/subscribe') return
		if (m.address === '/kr/error') return this.refused(m)
		const change = this.rack.apply(m)
		if (!change) return
		const feedbacks = FEEDBACKS_OF[change.what] ?? []
		const line = change.what === 'line' || change.what === 'state'
		this.changed({ amps: [change.index], feedbacks, globals: change.what === 'line', status: line })
		if (line) this.namesMayHaveChanged()
	}

	replied(m) {
		// Replies to our own requests say nothing the subscription does not (a recall's reply names
		// the slot asked for, before the amplifier has recalled it); refusals are the user's to see.
		if (m.address === '/kr/error') this.refused(m)
	}

	refused(m) {
		const [address, reason] = m.args
		this.lastError = `${address}: ${reason}`
		this.log('warn', `the bridge refused ${address}: ${reason}`)
		if (address === '/kr/subscribe')
			this.updateStatus(InstanceStatus.ConnectionFailure, `the bridge refused the subscription: ${reason}`)
		this.changed({ globals: true })
	}

	updateRackStatus() {
		if (!this.linkUp) return
		const amps = [...this.rack.amps.values()]
		const away = amps.filter((a) => !a.online)
		if (amps.length === 0) this.updateStatus(InstanceStatus.UnknownWarning, 'the bridge serves no amplifier')
		else if (away.length === 0) this.updateStatus(InstanceStatus.Ok)
		else
			this.updateStatus(
				InstanceStatus.UnknownWarning,
				away.map((a) => `amplifier ${a.index} (${a.name}) is ${a.state}`).join('; '),
			)
	}

	//==== what Companion is told
	defineEverything() {
		this.definedAmps = Math.max(RACK, this.rack.size)
		this.setActionDefinitions(actionDefinitions(this))
		this.setFeedbackDefinitions(feedbackDefinitions(this))
		this.setVariableDefinitions(variableDefinitions(this.definedAmps))
		this.setPresetDefinitions(presetDefinitions(this.label))
		this.names = this.namesText()
		const values = this.globalValues()
		for (let i = 1; i <= this.definedAmps; i++) Object.assign(values, ampValues(i, this.rack.amps.get(i)))
		this.setVariableValues(values)
		this.checkFeedbacks()
	}

	namesText() {
		return this.rack
			.indexes()
			.map((i) => `${i}:${this.rack.amps.get(i).name}`)
			.join('\n')
	}

	/** The amplifier choices name the amplifiers: their definitions follow a change of names. */
	namesMayHaveChanged() {
		if (this.namesTimer) return
		this.namesTimer = setTimeout(() => {
			this.namesTimer = null
			if (this.rack.size > this.definedAmps) return this.defineEverything()
			const names = this.namesText()
			if (names === this.names) return
			this.names = names
			this.setActionDefinitions(actionDefinitions(this))
			this.setFeedbackDefinitions(feedbackDefinitions(this))
			this.checkFeedbacks()
		}, 200)
	}

	globalValues() {
		return { link: this.linkUp ? 'connected' : 'lost', amp_count: this.rack.amps.size, last_error: this.lastError }
	}

	changed({ amps = [], feedbacks = [], globals = false, status = false }) {
		for (const i of amps) this.pendingAmps.add(i)
		for (const f of feedbacks) this.pendingFeedbacks.add(f)
		this.pendingGlobals ||= globals
		this.pendingStatus ||= status
		if (!this.flushTimer) this.flushTimer = setTimeout(() => this.flush(), FLUSH_MS)
	}

	flush() {
		this.flushTimer = null
		const values = this.pendingGlobals ? this.globalValues() : {}
		for (const i of this.pendingAmps)
			if (i <= this.definedAmps) Object.assign(values, ampValues(i, this.rack.amps.get(i)))
		// Only what changed goes to Companion.
		for (const [id, value] of Object.entries(values)) if (this.getVariableValue(id) === value) delete values[id]
		if (Object.keys(values).length > 0) this.setVariableValues(values)
		if (this.pendingFeedbacks.size > 0) this.checkFeedbacks(...this.pendingFeedbacks)
		if (this.pendingStatus) this.updateRackStatus()
		this.pendingAmps.clear()
		this.pendingFeedbacks.clear()
		this.pendingGlobals = this.pendingStatus = false
	}

	/** The connection's status, told when it changes. */
	updateStatus(status, message = null) {
		if (this.statusText === `${status} ${message}`) return
		this.statusText = `${status} ${message}`
		super.updateStatus(status, message)
	}
}

runEntrypoint(KrEditInstance, UpgradeScripts)
