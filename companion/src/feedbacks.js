// The module's feedbacks, all of them from what the subscription delivered.
'use strict'

const { combineRgb } = require('@companion-module/base')
const { SLOTS } = require('./rack')
const { ampOption } = require('./options')

const COLOURS = {
	online: combineRgb(0, 120, 40),
	offline: combineRgb(190, 120, 0),
	gone: combineRgb(160, 20, 20),
	lost: combineRgb(70, 70, 70),
	recalled: combineRgb(230, 190, 0),
	limit: combineRgb(220, 30, 30),
	clip: combineRgb(255, 0, 0),
	white: combineRgb(255, 255, 255),
	black: combineRgb(0, 0, 0),
}

const lightChannel = {
	type: 'dropdown',
	id: 'channel',
	label: 'Channel',
	default: 'any',
	choices: [
		{ id: '1', label: 'A' },
		{ id: '2', label: 'B' },
		{ id: 'any', label: 'A or B' },
	],
}

function either(channel, test) {
	return channel === 'any' ? test(1) || test(2) : test(Number(channel))
}

function feedbackDefinitions(self) {
	const amp = ampOption(self.rack)
	const find = (options) => self.rack.find(options.amp)

	return {
		amp_state: {
			type: 'boolean',
			name: 'Amplifier state',
			description:
				'On while the amplifier is in the state chosen: online (the bridge drives it), offline (present, not driven) or gone (no longer present). None is on while the link to the bridge is lost',
			defaultStyle: { bgcolor: COLOURS.online, color: COLOURS.white },
			options: [
				amp,
				{
					type: 'dropdown',
					id: 'state',
					label: 'State',
					default: 'online',
					choices: [
						{ id: 'online', label: 'Online' },
						{ id: 'offline', label: 'Offline' },
						{ id: 'gone', label: 'Gone' },
					],
				},
			],
			callback: ({ options }) => find(options)?.state === options.state,
		},
		slot_recalled: {
			type: 'boolean',
			name: 'Slot recalled last',
			description:
				'On while the slot chosen is the one the amplifier recalled last (from any source, as far as the bridge tells) and the amplifier is online',
			defaultStyle: { bgcolor: COLOURS.recalled, color: COLOURS.black },
			options: [amp, { type: 'number', id: 'slot', label: 'Slot', default: 1, min: 1, max: SLOTS, step: 1 }],
			callback: ({ options }) => {
				const a = find(options)
				return a !== undefined && a.online && a.recalled.slot > 0 && a.recalled.slot === Number(options.slot)
			},
		},
		limit: {
			type: 'boolean',
			name: 'Limit light',
			description: 'On while the amplifier lights the output limit light of the channel',
			defaultStyle: { bgcolor: COLOURS.limit, color: COLOURS.white },
			options: [amp, lightChannel],
			callback: ({ options }) => {
				const a = find(options)
				return a !== undefined && either(options.channel, (c) => a.limit(c))
			},
		},
		clip: {
			type: 'boolean',
			name: 'Input clip',
			description:
				'On while the input meter of the channel is at 0 dB (its top segment, as the editor shows it) or the amplifier lights its input clip light',
			defaultStyle: { bgcolor: COLOURS.clip, color: COLOURS.white },
			options: [amp, lightChannel],
			callback: ({ options }) => {
				const a = find(options)
				return a !== undefined && either(options.channel, (c) => a.clip(c))
			},
		},
		polarity_inverted: {
			type: 'boolean',
			name: 'Polarity inverted',
			description: "On while the channel's polarity is 180° and the amplifier is online",
			defaultStyle: { bgcolor: COLOURS.recalled, color: COLOURS.black },
			options: [
				amp,
				{
					type: 'dropdown',
					id: 'channel',
					label: 'Channel',
					default: '1',
					choices: [
						{ id: '1', label: 'A' },
						{ id: '2', label: 'B' },
					],
				},
			],
			callback: ({ options }) => {
				const a = find(options)
				return a !== undefined && a.online && a.delay(Number(options.channel))?.[1] === 180
			},
		},
		link_lost: {
			type: 'boolean',
			name: 'Link to the bridge lost',
			description:
				'On while the bridge does not answer (not running, another port, or its --allow leaves this computer out)',
			defaultStyle: { bgcolor: COLOURS.lost, color: COLOURS.white },
			options: [],
			callback: () => !self.linkUp,
		},
	}
}

module.exports = { feedbackDefinitions, COLOURS }
