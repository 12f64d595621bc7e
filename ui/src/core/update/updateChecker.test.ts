import { describe, expect, it, vi } from 'vitest';
import {
  CHANNEL_KEY,
  CHECK_EVERY_MS,
  FIRST_CHECK_MS,
  SKEW_MS,
  SNOOZE_KEY,
  SNOOZE_MS,
  TICK_MS,
  UpdateChecker,
  buildChannel,
  cardWanted,
  nextDue,
  parseSnooze,
  type UpdateState,
  type UpdaterHost,
} from './updateChecker';

const START = 1_800_000_000_000;
const HOUR = 60 * 60 * 1000;

/** Fake time: one interval at most, stepped by hand. */
class FakeTime {
  t = START;
  fn: (() => void) | null = null;
  now = () => this.t;
  setInterval = (fn: () => void) => {
    this.fn = fn;
    return 1;
  };
  clearInterval = () => {
    this.fn = null;
  };
  /** Moves on by `ms`, firing the 15 s interval at each of its instants. */
  async advance(ms: number) {
    const end = this.t + ms;
    while (this.t + TICK_MS <= end) {
      this.t += TICK_MS;
      this.fn?.();
      await flush();
    }
    this.t = end;
  }
}

async function flush() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

class MemoryStore {
  map = new Map<string, string>();
  getItem = (k: string) => this.map.get(k) ?? null;
  setItem = (k: string, v: string) => void this.map.set(k, v);
}

function fakeHost(offer: string | null = '0.2.0') {
  return {
    updaterStatus: vi.fn(async () => ({ enabled: true, currentVersion: '0.1.15' })),
    updaterCheck: vi.fn(async () => (offer ? { version: offer, notes: null } : null)),
    updaterInstall: vi.fn(async () => {}),
  } satisfies UpdaterHost;
}

async function started(host: UpdaterHost = fakeHost(), store = new MemoryStore()) {
  const time = new FakeTime();
  const checker = new UpdateChecker(host, store, time, 'beta');
  await checker.start();
  return { checker, time, store };
}

describe('due time', () => {
  it.each([
    ['before any check: 45 s after start', null, START, START + FIRST_CHECK_MS],
    ['clock just before start, within tolerance', null, START - SKEW_MS, START + FIRST_CHECK_MS],
    ['clock more than 5 min before start: at once', null, START - SKEW_MS - 1, START - SKEW_MS - 1],
    ['after a check: 6 hours later', START + 60_000, START + 70_000, START + 60_000 + CHECK_EVERY_MS],
    ['never before start + 45 s', START - CHECK_EVERY_MS, START, START + FIRST_CHECK_MS],
    ['last check within 5 min in the future', START + SKEW_MS, START, START + SKEW_MS + CHECK_EVERY_MS],
    ['last check more than 5 min in the future: at once', START + SKEW_MS + 1, START, START],
  ])('%s', (_what, last, now, due) => {
    expect(nextDue(START, last, now)).toBe(due);
  });

  it('checks 45 s after start, then every 6 hours', async () => {
    const host = fakeHost(null);
    const { time } = await started(host);
    await time.advance(30_000);
    expect(host.updaterCheck).not.toHaveBeenCalled();
    await time.advance(15_000);
    expect(host.updaterCheck).toHaveBeenCalledTimes(1);
    await time.advance(CHECK_EVERY_MS - TICK_MS);
    expect(host.updaterCheck).toHaveBeenCalledTimes(1);
    await time.advance(TICK_MS);
    expect(host.updaterCheck).toHaveBeenCalledTimes(2);
  });

  it('a clock set back by an hour after the last check triggers a check within 15 s', async () => {
    const host = fakeHost(null);
    const { time } = await started(host);
    await time.advance(FIRST_CHECK_MS);
    expect(host.updaterCheck).toHaveBeenCalledTimes(1);
    time.t -= HOUR;
    await time.advance(TICK_MS);
    expect(host.updaterCheck).toHaveBeenCalledTimes(2);
  });
});

describe('checker', () => {
  it('starts from the stored channel, else the build channel, and stores it once enabled', async () => {
    expect(buildChannel('stable')).toBe('stable');
    expect(buildChannel('nightly')).toBe('beta');
    expect(buildChannel(undefined)).toBe('beta');
    const store = new MemoryStore();
    store.setItem(CHANNEL_KEY, 'stable');
    expect((await started(fakeHost(), store)).checker.getState().channel).toBe('stable');
    const fresh = new MemoryStore();
    fresh.setItem(CHANNEL_KEY, 'Stable');
    const { checker } = await started(fakeHost(), fresh);
    expect(checker.getState().channel).toBe('beta');
    expect(fresh.getItem(CHANNEL_KEY)).toBe('beta');
  });

  it('a failed status means disabled: no checks, no card', async () => {
    const host = fakeHost();
    host.updaterStatus.mockRejectedValueOnce(new Error('command updater_status not found'));
    const { checker, time } = await started(host);
    expect(checker.getState().enabled).toBe(false);
    await checker.check(true);
    await time.advance(CHECK_EVERY_MS);
    expect(host.updaterCheck).not.toHaveBeenCalled();
  });

  it.each([
    ['found', '0.2.0', null, { available: '0.2.0', activity: 'idle' }],
    ['nothing newer', null, null, { available: null, activity: 'none' }],
    ['failed', null, new Error('offline'), { available: null, activity: 'error' }],
  ] as const)('a manual check that %s', async (_what, offer, failure, expected) => {
    const host = fakeHost(offer);
    if (failure) host.updaterCheck.mockRejectedValueOnce(failure);
    const { checker } = await started(host);
    const seen: string[] = [];
    checker.subscribe(() => seen.push(checker.getState().activity));
    await checker.check(true);
    expect(seen[0]).toBe('checking');
    expect(checker.getState()).toMatchObject(expected);
  });

  it('a failed background check changes nothing', async () => {
    const host = fakeHost();
    const { checker, time } = await started(host);
    await time.advance(FIRST_CHECK_MS);
    expect(checker.getState().available).toBe('0.2.0');
    host.updaterCheck.mockRejectedValueOnce(new Error('offline'));
    await checker.check(false);
    expect(checker.getState()).toMatchObject({ available: '0.2.0', activity: 'idle' });
  });

  it('ignores an answer for a channel changed meanwhile', async () => {
    const host = fakeHost();
    let answer: (v: { version: string; notes: null }) => void = () => {};
    host.updaterCheck.mockImplementationOnce(() => new Promise((r) => (answer = r)));
    const { checker, store } = await started(host);
    const pending = checker.check(true);
    checker.setChannel('stable');
    answer({ version: '0.2.0', notes: null });
    await pending;
    expect(checker.getState()).toMatchObject({ channel: 'stable', available: null, activity: 'idle' });
    expect(store.getItem(CHANNEL_KEY)).toBe('stable');
  });

  it('skips a background check while another runs', async () => {
    const host = fakeHost();
    host.updaterCheck.mockImplementation(() => new Promise(() => {}));
    const { checker } = await started(host);
    void checker.check(false);
    void checker.check(false);
    expect(host.updaterCheck).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['succeeds', null, { activity: 'idle', available: null }],
    ['fails', new Error('signature'), { activity: 'installError', available: '0.2.0' }],
  ] as const)('an install that %s', async (_what, failure, expected) => {
    const host = fakeHost();
    if (failure) host.updaterInstall.mockRejectedValueOnce(failure);
    const { checker } = await started(host);
    await checker.check(true);
    host.updaterCheck.mockImplementation(async () => null);
    const install = checker.install();
    expect(checker.getState().activity).toBe('installing');
    void checker.install(); // never a second one while installing
    void checker.check(true); // nor a check
    await install;
    await flush();
    expect(host.updaterInstall).toHaveBeenCalledTimes(1);
    expect(host.updaterInstall).toHaveBeenCalledWith('beta');
    expect(checker.getState()).toMatchObject(expected);
  });

  it('"Später" stores the snooze for the offered version', async () => {
    const { checker, time, store } = await started();
    await checker.check(true);
    checker.later();
    expect(JSON.parse(store.getItem(SNOOZE_KEY)!)).toEqual({ version: '0.2.0', at: time.t });
    expect(checker.getState().snooze).toEqual({ version: '0.2.0', at: time.t });
  });
});

describe('stored snooze', () => {
  it.each([
    ['{"version":"1.4.0","at":5}', { version: '1.4.0', at: 5 }],
    ['{"version":"v1.4.0-beta.1","at":0}', { version: 'v1.4.0-beta.1', at: 0 }],
    ['{"version":"1.4","at":5}', null],
    ['{"version":"1.4.0","at":-1}', null],
    ['{"version":"1.4.0","at":1.5}', null],
    ['{"version":"1.4.0"}', null],
    ['not json', null],
    ['null', null],
  ])('%s', (text, expected) => {
    expect(parseSnooze(text)).toEqual(expected);
  });
});

describe('the card', () => {
  const base: UpdateState = {
    enabled: true,
    currentVersion: '1.3.0',
    channel: 'beta',
    available: '1.4.0',
    activity: 'idle',
    snooze: null,
  };
  const now = START;
  it.each([
    ['a newer version', {}, true],
    ['disabled', { enabled: false }, false],
    ['no current version yet', { currentVersion: null }, false],
    ['nothing available', { available: null }, false],
    ['not newer', { available: '1.3.0' }, false],
    ['unreadable', { available: 'latest' }, false],
    ['installing, whatever the versions', { activity: 'installing', available: '1.3.0' }, true],
    ['after an install error', { activity: 'installError', snooze: { version: '1.4.0', at: now } }, true],
    ['snoozed this version just now', { snooze: { version: '1.4.0', at: now } }, false],
    ['snoozed 24 h minus 1 ms ago', { snooze: { version: '1.4.0', at: now - SNOOZE_MS + 1 } }, false],
    ['snoozed 24 h ago', { snooze: { version: '1.4.0', at: now - SNOOZE_MS } }, true],
    ['a newer version than the snoozed one', { available: '1.4.1', snooze: { version: '1.4.0', at: now } }, true],
    ['snooze within 5 min in the future', { snooze: { version: '1.4.0', at: now + SKEW_MS } }, false],
    ['snooze more than 5 min in the future', { snooze: { version: '1.4.0', at: now + SKEW_MS + 1 } }, true],
  ] as const)('%s', (_what, patch, wanted) => {
    expect(cardWanted({ ...base, ...patch } as UpdateState, now)).toBe(wanted);
  });

  it('snoozing 1.4.0 hides the card until 24 hours later; 1.4.1 shows it again', async () => {
    const host = fakeHost('1.4.0');
    host.updaterStatus.mockResolvedValue({ enabled: true, currentVersion: '1.3.0' });
    const { checker, time } = await started(host);
    await checker.check(true);
    expect(checker.cardWanted()).toBe(true);
    checker.later();
    expect(checker.cardWanted()).toBe(false);
    await time.advance(SNOOZE_MS - 1);
    expect(checker.cardWanted()).toBe(false);
    host.updaterCheck.mockResolvedValue({ version: '1.4.1', notes: null });
    await checker.check(true);
    expect(checker.cardWanted()).toBe(true);
  });
});
