// The link to KR Edit's OSC bridge (kredit-cli serve, or the editor's "Remote control (OSC)"):
// two UDP sockets of this computer, one that sends every message and gets the bridge's replies
// and refusals, one that the subscription delivers to. Keeping them apart tells what the bridge
// holds (a delivery) from its answer to a request of ours (a recall's reply names the slot asked
// for before the amplifier has recalled it).
//
// The subscription is a lease of the bridge's: renewed every RENEW_MS, it is a snapshot of
// everything at once and then every change; nothing is ever polled. The link counts as lost when
// nothing has come from the bridge for SILENCE_MS (two renewals unanswered); renewals go on, and
// when the bridge answers again the lease is taken anew, so that a fresh snapshot replaces what
// was missed. Only datagrams from the bridge's address and port are read.
'use strict'

const dgram = require('node:dgram')
const dns = require('node:dns/promises')
const { EventEmitter } = require('node:events')
// osc.js's codec alone: its transports would load a native serial port addon, which Companion's
// runtime need not allow a module.
const osc = require('osc/src/osc.js')

const LEASE_SECONDS = 10
const RENEW_MS = 2000
const SILENCE_MS = 5000
const RESOLVE_RETRY_MS = 5000
// A snapshot of a rack of eight is some 500 datagrams at once: room for them while the module
// is busy (the kernel caps it at its own limit).
const RECEIVE_BUFFER = 1 << 20

function bind() {
	return new Promise((resolve, reject) => {
		const socket = dgram.createSocket('udp4')
		socket.once('error', reject)
		socket.bind(0, () => {
			socket.removeListener('error', reject)
			try {
				socket.setRecvBufferSize(RECEIVE_BUFFER)
			} catch {
				// The default buffer it is.
			}
			resolve(socket)
		})
	})
}

/** The messages of a packet (a bundle's elements in order), each as { address, args, types }. */
function messagesOf(packet, into = []) {
	if (packet.packets) {
		for (const p of packet.packets) messagesOf(p, into)
	} else {
		const args = packet.args ?? []
		into.push({ address: packet.address, args: args.map((a) => a.value), types: args.map((a) => a.type).join('') })
	}
	return into
}

/**
 * Events: 'up' (the bridge answers), 'down' (it no longer does), 'delivery' (a message of the
 * subscription), 'reply' (a message sent to our requests: replies, refusals), 'problem' (text:
 * something the user should know, said once until it changes).
 */
class BridgeLink extends EventEmitter {
	#host
	#port
	#address = null
	#commands = null
	#deliveries = null
	#timers = []
	#retry = null
	#lastHeard = 0
	#lostOnce = false
	#toldDown = false
	#closed = false
	#lastProblem = ''

	/** `clock` gives milliseconds (Date.now). */
	constructor(host, port, clock = Date.now) {
		super()
		this.#host = host
		this.#port = port
		this.clock = clock
		this.up = false
		this.strangers = 0
	}

	get where() {
		return `${this.#host}:${this.#port}`
	}

	async open() {
		try {
			const { address } = await dns.lookup(this.#host, { family: 4 })
			if (this.#closed) return
			this.#address = address
		} catch (e) {
			if (this.#closed) return
			this.#problem(`the bridge's host "${this.#host}" has no IPv4 address (${e.code ?? e.message}); trying again`)
			this.#retry = setTimeout(() => this.open(), RESOLVE_RETRY_MS)
			return
		}
		this.#commands = await bind()
		this.#deliveries = await bind()
		if (this.#closed) return this.#closeSockets()
		this.#commands.on('message', (data, from) => this.#receive(data, from, 'reply'))
		this.#deliveries.on('message', (data, from) => this.#receive(data, from, 'delivery'))
		for (const s of [this.#commands, this.#deliveries]) s.on('error', (e) => this.#problem(`socket: ${e.message}`))
		this.#lastHeard = this.clock()
		this.#subscribe()
		this.#timers.push(setInterval(() => this.#subscribe(), RENEW_MS))
		this.#timers.push(setInterval(() => this.#watch(), 250))
	}

	/** Sends one message; `args` as osc.js metadata ({ type, value }). False when it could not go. */
	send(address, args = []) {
		if (!this.#commands || this.#closed) return false
		let bytes
		try {
			bytes = Buffer.from(osc.writePacket({ address, args }, { metadata: true }))
		} catch (e) {
			this.#problem(`${address} could not be written as OSC: ${e.message}`)
			return false
		}
		this.#commands.send(bytes, this.#port, this.#address, (e) => {
			if (e) this.#problem(`sending to ${this.where}: ${e.message}`)
		})
		return true
	}

	close() {
		if (this.#closed) return
		this.#closed = true
		clearTimeout(this.#retry)
		for (const t of this.#timers) clearInterval(t)
		this.#timers = []
		if (this.#commands && this.#deliveries) {
			// The lease ends now rather than in ten seconds; the sockets close once it has gone.
			const bytes = Buffer.from(
				osc.writePacket(
					{ address: '/kr/unsubscribe', args: [{ type: 'i', value: this.#deliveries.address().port }] },
					{ metadata: true },
				),
			)
			this.#commands.send(bytes, this.#port, this.#address, () => this.#closeSockets())
		} else {
			this.#closeSockets()
		}
	}

	#closeSockets() {
		for (const s of [this.#commands, this.#deliveries]) {
			try {
				s?.close()
			} catch {
				// Closed already.
			}
		}
		this.#commands = this.#deliveries = null
	}

	#subscribe(fresh = false) {
		if (!this.#deliveries) return
		const port = { type: 'i', value: this.#deliveries.address().port }
		// A lease the bridge still holds would bring no snapshot: ended first, it does.
		if (fresh) this.send('/kr/unsubscribe', [port])
		this.send('/kr/subscribe', [{ type: 'i', value: LEASE_SECONDS }, port])
	}

	#watch() {
		// Told once per silence, also when the bridge has not answered since the start.
		if (!this.#toldDown && this.clock() - this.#lastHeard > SILENCE_MS) {
			this.up = false
			this.#toldDown = true
			this.#lostOnce = true
			this.emit('down')
		}
	}

	#receive(data, from, kind) {
		if (from.address !== this.#address || from.port !== this.#port) {
			if (this.strangers++ === 0)
				this.#problem(
					`ignoring datagrams that do not come from the bridge (the first from ${from.address}:${from.port})`,
				)
			return
		}
		let messages
		try {
			messages = messagesOf(osc.readPacket(data, { metadata: true }))
		} catch (e) {
			this.#problem(`a datagram from the bridge is not OSC: ${e.message}`)
			return
		}
		this.#lastHeard = this.clock()
		if (!this.up) {
			this.up = true
			this.#toldDown = false
			this.#lastProblem = ''
			this.emit('up')
			if (this.#lostOnce) this.#subscribe(true)
		}
		for (const m of messages) this.emit(kind, m)
	}

	#problem(text) {
		if (text === this.#lastProblem) return
		this.#lastProblem = text
		this.emit('problem', text)
	}
}

module.exports = { BridgeLink, LEASE_SECONDS, RENEW_MS, SILENCE_MS }
