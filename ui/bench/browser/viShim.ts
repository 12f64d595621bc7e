/** The one piece of vitest the task harness uses, for the browser build:
 *  `vi.fn()` as a function that does nothing. */
export const vi = { fn: () => () => undefined };
