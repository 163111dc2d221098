// The connection's configuration: the bridge's host and port, and the role it serves. A
// configuration that is not one of these is refused (the connection's status says why) and
// nothing is sent; nothing in it is guessed or put in range.
'use strict'

const { Regex } = require('@companion-module/base')

const DEFAULT_HOST = '127.0.0.1'
const DEFAULT_PORT = 9420
const ROLES = ['read', 'operate', 'engineer']
/** kredit-cli serve's own default; a configuration saved before the role was asked has none. */
const DEFAULT_ROLE = 'operate'

// The base package's pattern of the host field (a name, or an IPv4 address as digits and dots).
const HOSTNAME = new RegExp(Regex.HOSTNAME.slice(1, -1))
const IPV4 = /^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$/

function hostOf(value) {
	const host = typeof value === 'string' ? value.trim() : ''
	if (host === '') throw new Error("give the bridge's host (its name or IPv4 address)")
	if (host.length > 253 || !HOSTNAME.test(host) || host.split('.').some((label) => label.length > 63))
		throw new Error(`"${host}" is not a host name or IPv4 address (give the port in its own field)`)
	if (IPV4.test(host) && host.split('.').some((n) => Number(n) > 255))
		throw new Error(`"${host}" is not an IPv4 address`)
	return host
}

function portOf(value) {
	const text = typeof value === 'number' ? String(value) : typeof value === 'string' ? value.trim() : ''
	const port = /^[0-9]{1,5}$/.test(text) ? Number(text) : NaN
	if (!(port >= 1 && port <= 65535))
		throw new Error(`the bridge's port is a whole number of 1 .. 65535, not "${value}"`)
	return port
}

function roleOf(value) {
	if (value === undefined || value === null || value === '') return DEFAULT_ROLE
	if (!ROLES.includes(value)) throw new Error(`the bridge's role is read, operate or engineer, not "${value}"`)
	return value
}

/** { host, port, role } of a configuration; an error saying what is wrong with it. */
function readConfig(config) {
	return { host: hostOf(config?.host), port: portOf(config?.port), role: roleOf(config?.role) }
}

module.exports = { readConfig, DEFAULT_HOST, DEFAULT_PORT, DEFAULT_ROLE, ROLES }
