// A stand-in for the bridge, for what the emulated amplifiers cannot show (their test tone never
// reaches 0 dB) and for a bridge that falls silent: it speaks the bridge's subscription as
// kredit-cli serve does (a lease, its snapshot when fresh, deliveries to the port the subscriber
// names) and keeps every message it gets.
import dgram from 'node:dgram'
import osc from 'osc/src/osc.js'

const encode = (address, args) =>
	Buffer.from(osc.writePacket({ address, args: args.map(([type, value]) => ({ type, value })) }, { metadata: true }))

export class FakeBridge {
	static async start(snapshot) {
		const b = new FakeBridge(snapshot)
		await new Promise((resolve) => b.socket.bind(0, '127.0.0.1', resolve))
		b.port = b.socket.address().port
		return b
	}

	/** `snapshot`: [address, ...[type, value]] messages sent to a fresh subscriber. */
	constructor(snapshot) {
		this.snapshot = snapshot
		this.received = []
		this.answering = true
		this.subscribed = false
		this.socket = dgram.createSocket('udp4')
		this.socket.on('message', (data, from) => this.#receive(data, from))
	}

	#receive(data, from) {
		const m = osc.readPacket(data, { metadata: true })
		const message = { address: m.address, args: m.args.map((a) => a.value), from }
		this.received.push(message)
		if (!this.answering) return
		if (m.address === '/kr/subscribe') {
			this.client = { address: from.address, command: from.port, delivery: message.args[1] ?? from.port }
			this.send(this.client.delivery, '/kr/subscribe', ['i', 10])
			if (!this.subscribed) for (const [address, ...args] of this.snapshot) this.deliver(address, ...args)
			this.subscribed = true
		}
		if (m.address === '/kr/unsubscribe') this.subscribed = false
	}

	send(port, address, ...args) {
		this.socket.send(encode(address, args), port, this.client.address)
	}
	/** A message of the subscription. */
	deliver(address, ...args) {
		this.send(this.client.delivery, address, ...args)
	}
	/** A reply to the subscriber's requests (to the port they came from). */
	reply(address, ...args) {
		this.send(this.client.command, address, ...args)
	}

	/** The messages received for `address`, besides the lease's. */
	writes() {
		return this.received.filter((m) => m.address !== '/kr/subscribe' && m.address !== '/kr/unsubscribe')
	}

	close() {
		this.socket.close()
	}
}
