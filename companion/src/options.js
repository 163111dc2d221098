// Options that actions and feedbacks share: the amplifier (its position in the bridge's list, or a
// name typed in) and the channel.
'use strict'

const { RACK } = require('./variables')

function ampOption(rack, { all = false } = {}) {
	const choices = []
	if (all) choices.push({ id: 'all', label: 'All amplifiers' })
	for (let i = 1; i <= Math.max(RACK, rack.size); i++) {
		const a = rack.amps.get(i)
		choices.push({ id: String(i), label: a?.name ? `${i}: ${a.name}` : String(i) })
	}
	return {
		type: 'dropdown',
		id: 'amp',
		label: "Amplifier (position in the bridge's list, or a name typed in)",
		default: '1',
		choices,
		allowCustom: true,
	}
}

function channelOption({ both = true } = {}) {
	const choices = [
		{ id: '1', label: 'A' },
		{ id: '2', label: 'B' },
	]
	if (both) choices.push({ id: 'both', label: 'A and B' })
	return { type: 'dropdown', id: 'channel', label: 'Channel', default: '1', choices }
}

/**
 * The channels of amplifier `amp` a write goes to. "A and B" of an amplifier whose mode links the
 * channels (Stereo, Bridge) is channel 1 alone: channel 2 plays it, and the bridge takes no write
 * for channel 2 then; channel B alone is refused, as the bridge would.
 */
function resolveChannels(amp, channel) {
	switch (String(channel)) {
		case '1':
			return [1]
		case '2':
			if (amp.linked) throw new Error(`not sent: channel B follows channel A in ${amp.mode} mode: write channel A`)
			return [2]
		case 'both':
			return amp.linked ? [1] : [1, 2]
	}
	throw new Error(`the channel is A, B or A and B, not "${channel}"`)
}

module.exports = { ampOption, channelOption, resolveChannels }
