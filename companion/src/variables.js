// The module's variables: the link, and per amplifier (by its position in the bridge's list) its
// name, model, state, mode, slot names, the slot recalled last, channel gains, delays, polarities
// and levels.
'use strict'

const { SLOTS } = require('./rack')

/** Variables are defined for at least this many amplifiers, so that a rack's page always resolves. */
const RACK = 8

function signed(db) {
	if (typeof db !== 'number' || !Number.isFinite(db)) return ''
	const text = db.toFixed(1)
	return db >= 0 || text === '-0.0' ? `+${text.replace('-', '')}` : text
}

function perAmp(i) {
	const v = [
		[`amp${i}_name`, `Amplifier ${i}: name`],
		[`amp${i}_model`, `Amplifier ${i}: model`],
		[`amp${i}_state`, `Amplifier ${i}: state (online, offline, gone; unknown while the link is lost)`],
		[`amp${i}_mode`, `Amplifier ${i}: amplifier mode`],
		[`amp${i}_slot`, `Amplifier ${i}: the slot recalled last (0: not known)`],
		[`amp${i}_slot_name`, `Amplifier ${i}: the name of the slot recalled last`],
	]
	for (let s = 1; s <= SLOTS; s++) v.push([`amp${i}_slot${s}_name`, `Amplifier ${i}: name of slot ${s}`])
	for (const ch of ['a', 'b']) {
		const C = ch.toUpperCase()
		v.push([`amp${i}_gain_${ch}`, `Amplifier ${i}: channel ${C} gain (dB)`])
		v.push([`amp${i}_delay_${ch}`, `Amplifier ${i}: channel ${C} delay (ms)`])
		v.push([`amp${i}_polarity_${ch}`, `Amplifier ${i}: channel ${C} polarity (0 or 180)`])
		v.push([`amp${i}_in_${ch}`, `Amplifier ${i}: input ${C} level (dB, as the editor's meter)`])
		v.push([`amp${i}_out_${ch}`, `Amplifier ${i}: output ${C} level (dB, as the editor's meter)`])
	}
	return v
}

function variableDefinitions(count) {
	const defs = [
		{ variableId: 'link', name: 'The link to the bridge: connected or lost' },
		{ variableId: 'amp_count', name: 'Amplifiers the bridge serves' },
		{ variableId: 'last_error', name: 'What the bridge refused last (address: reason)' },
	]
	for (let i = 1; i <= Math.max(RACK, count); i++)
		for (const [variableId, name] of perAmp(i)) defs.push({ variableId, name })
	return defs
}

/** The values of everything of amplifier `a` (or of an amplifier not known: empty). */
function ampValues(i, a) {
	const v = {}
	v[`amp${i}_name`] = a?.name ?? ''
	v[`amp${i}_model`] = a?.model ?? ''
	v[`amp${i}_state`] = a?.state ?? ''
	// What an amplifier that is not online holds now is not known: no value is shown for it.
	const held = a?.online ? a : undefined
	v[`amp${i}_mode`] = held?.mode ?? ''
	v[`amp${i}_slot`] = a?.recalled.slot ?? 0
	v[`amp${i}_slot_name`] = a?.recalled.name ?? ''
	for (let s = 1; s <= SLOTS; s++) v[`amp${i}_slot${s}_name`] = a?.slotNames[s] ?? ''
	for (const [c, ch] of [
		[1, 'a'],
		[2, 'b'],
	]) {
		const delay = held?.delay(c)
		v[`amp${i}_gain_${ch}`] = signed(held?.gain(c))
		v[`amp${i}_delay_${ch}`] = typeof delay?.[0] === 'number' ? delay[0].toFixed(2) : ''
		v[`amp${i}_polarity_${ch}`] = typeof delay?.[1] === 'number' ? delay[1] : ''
		v[`amp${i}_in_${ch}`] = a ? a.level(c - 1) : ''
		v[`amp${i}_out_${ch}`] = a ? a.level(c + 1) : ''
	}
	return v
}

module.exports = { variableDefinitions, ampValues, signed, RACK }
