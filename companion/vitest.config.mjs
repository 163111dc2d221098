import { defineConfig } from 'vitest/config'

// The tests start programs (emulated amplifiers, kredit-cli serve, the module as Companion starts
// it): one file at a time, with time for them to start and for a lost link to be noticed.
export default defineConfig({
	test: {
		include: ['test/**/*.test.mjs'],
		fileParallelism: false,
		testTimeout: 30000,
		hookTimeout: 30000,
	},
})
