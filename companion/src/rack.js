// What the bridge has told of the amplifiers it serves, from its subscription: each amplifier's
// line of the list, state, parameters, slot names, the slot recalled last, levels and lights.
// Nothing here is guessed: a value the bridge has not delivered is not known.
'use strict'

/** The modes in which channel 2 plays channel 1 (the bridge takes no write for channel 2 then). */
const LINKED_MODES = new Set(['STEREO', 'BRIDGE'])
const SLOTS = 20

/** A meter's linear level as the editor's meter shows it: whole dB, -60 at the bottom. */
function meterDb(x) {
	if (!(x > 0)) return -60
	const level = Math.trunc(20 * Math.log10(x) + 1.2) + 0 // + 0: no -0
	return level > -60 ? level : -60
}

class Amp {
	constructor(index) {
		this.index = index
		this.name = ''
		this.model = ''
		/** online | offline | gone as the bridge says; unknown while the link is lost or before it told. */
		this.state = 'unknown'
		/**
		 * Parameter values by node address ("/channel/1/delay": [0.25, 0]). Kept while the amplifier
		 * is away: the bridge sends a subscriber only what differs from what it has sent it.
		 */
		this.nodes = new Map()
		this.slotNames = new Array(SLOTS + 1).fill('')
		this.recalled = { slot: 0, name: '' }
		this.meters = [0, 0, 0, 0]
		this.lights = [0, 0, 0, 0]
	}

	get online() {
		return this.state === 'online'
	}
	get mode() {
		return this.nodes.get('/ampmode')?.[0] ?? ''
	}
	get linked() {
		return LINKED_MODES.has(this.mode)
	}
	gain(channel) {
		return this.nodes.get(`/channel/${channel}/xover/gain`)?.[0]
	}
	delay(channel) {
		return this.nodes.get(`/channel/${channel}/delay`)
	}
	/** Input clip: the input's meter at 0 dB, or the amplifier's own clip light; none while not online. */
	clip(channel) {
		return this.online && (meterDb(this.meters[channel - 1]) >= 0 || this.lights[channel - 1] > 0)
	}
	limit(channel) {
		return this.online && this.lights[channel + 1] > 0
	}
	/** A meter's level in dB; the bottom while not online, as the editor's meters are when the link ends. */
	level(k) {
		return this.online ? meterDb(this.meters[k]) : -60
	}
}

const PARAMETER = /^\/(ampmode|channel\/[12]\/[a-z0-9/]+)$/
const AMP_ADDRESS = /^\/kr\/([1-9][0-9]{0,3})(\/.*)$/

class Rack {
	constructor() {
		/** By position in the bridge's list (1-based). */
		this.amps = new Map()
	}

	/** Positions in order. */
	indexes() {
		return [...this.amps.keys()].sort((a, b) => a - b)
	}

	get size() {
		return this.amps.size === 0 ? 0 : Math.max(...this.amps.keys())
	}

	/** The amplifier a user's choice names: its position, or a name only one has. */
	find(ref) {
		const text = String(ref ?? '').trim()
		if (/^[0-9]+$/.test(text)) return this.amps.get(Number(text))
		const named = [...this.amps.values()].filter((a) => a.name === text)
		return named.length === 1 ? named[0] : undefined
	}

	#amp(index) {
		let a = this.amps.get(index)
		if (!a) {
			a = new Amp(index)
			this.amps.set(index, a)
		}
		return a
	}

	/** The link is lost: nobody knows where the amplifiers stand. */
	lost() {
		for (const a of this.amps.values()) a.state = 'unknown'
	}

	/**
	 * Takes one message of the subscription. Returns what changed, { index, what } with what one of
	 * line, state, node (with node), slot, recalled, meter, lights; or null when nothing did (or the
	 * message is not one the bridge delivers).
	 */
	apply(m) {
		const { address, args, types } = m
		if (address === '/kr/amp') {
			if (types !== 'isss' || !(args[0] >= 1)) return null
			const a = this.#amp(args[0])
			const changed = a.name !== args[1] || a.model !== args[2]
			a.name = args[1]
			a.model = args[2]
			const state = this.#setState(a, args[3])
			return changed || state ? { index: a.index, what: 'line' } : null
		}
		const match = AMP_ADDRESS.exec(address)
		if (!match) return null
		const a = this.#amp(Number(match[1]))
		const rest = match[2]
		const changed = (what, extra = {}) => ({ index: a.index, what, ...extra })

		switch (rest) {
			case '/state':
				return types === 's' && this.#setState(a, args[0]) ? changed('state') : null
			case '/preset/names':
			case '/preset/name': {
				if (types !== 'is' || !(args[0] >= 1 && args[0] <= SLOTS)) return null
				if (a.slotNames[args[0]] === args[1]) return null
				a.slotNames[args[0]] = args[1]
				return changed('slot', { slot: args[0] })
			}
			case '/preset/load':
				if (types !== 'is') return null
				a.recalled = { slot: args[0], name: args[1] }
				return changed('recalled')
			case '/meter':
				if (types !== 'ffff') return null
				a.meters = args.slice()
				return changed('meter')
			case '/peaklimit':
				if (types !== 'iiii') return null
				a.lights = args.slice()
				return changed('lights')
		}
		if (!PARAMETER.test(rest) || args.length === 0) return null
		a.nodes.set(rest, args.slice())
		return changed('node', { node: rest })
	}

	#setState(a, state) {
		if (!['online', 'offline', 'gone'].includes(state) || a.state === state) return false
		a.state = state
		return true
	}
}

module.exports = { Rack, Amp, meterDb, LINKED_MODES, SLOTS }
