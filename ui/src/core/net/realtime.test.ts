import { describe, expect, it } from 'vitest';
import { DEBOUNCE_MS, REALTIME_TABLES, RealtimeFeed, realtimeUrl, type WebSocketLike } from './realtime';
import { FakeTime } from './testing/fakeTime';

type Frame = [string | null, string | null, string, string, Record<string, unknown>];

/** A WebSocket that records what is sent and lets the test play the server. */
class FakeSocket implements WebSocketLike {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: Frame[] = [];
  onopen: ((ev: unknown) => void) | null = null;
  onclose: ((ev: unknown) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(data: string): void {
    this.sent.push(JSON.parse(data) as Frame);
  }
  close(): void {
    this.readyState = 3;
  }
  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop(): void {
    this.readyState = 3;
    this.onclose?.({});
  }
  deliver(frame: unknown[]): void {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  last(event: string): Frame | undefined {
    return [...this.sent].reverse().find((f) => f[3] === event);
  }
  /** Answers the latest join with the given bindings (the requested ones by default). */
  answerJoin(bindings: unknown[] = REALTIME_TABLES.map((table, i) => ({ id: i + 1, event: '*', schema: 'public', table }))): void {
    const join = this.last('phx_join')!;
    this.deliver([join[0], join[1], 'realtime:sync', 'phx_reply', { status: 'ok', response: { postgres_changes: bindings } }]);
  }
  /** Plays a live server: replies to the latest heartbeat unless already done. */
  answerHeartbeat(): void {
    const hb = this.last('heartbeat');
    if (!hb || this.answered.has(hb[1]!)) return;
    this.answered.add(hb[1]!);
    this.deliver([null, hb[1], 'phoenix', 'phx_reply', { status: 'ok', response: {} }]);
  }
  private readonly answered = new Set<string>();
  change(): void {
    this.deliver([null, null, 'realtime:sync', 'postgres_changes', { data: { type: 'UPDATE' } }]);
  }
}

function setup() {
  FakeSocket.all = [];
  const time = new FakeTime();
  let calls = 0;
  const feed = new RealtimeFeed(
    { baseUrl: 'https://x.example.org', apiKey: 'key', WebSocket: FakeSocket, scheduler: time },
    'tok1',
    () => calls++,
  );
  feed.connect();
  const socket = () => FakeSocket.all[FakeSocket.all.length - 1]!;
  socket().open();
  socket().answerJoin();
  return { time, feed, socket, calls: () => calls };
}

describe('realtime feed', () => {
  it('connects to the secure realtime endpoint and joins "sync" with the tables in order', () => {
    const { socket, feed } = setup();
    expect(realtimeUrl('https://x.example.org/', 'key')).toBe('wss://x.example.org/realtime/v1/websocket?apikey=key&vsn=2.0.0');
    expect(socket().url).toBe('wss://x.example.org/realtime/v1/websocket?apikey=key&vsn=2.0.0');
    const join = socket().last('phx_join')!;
    expect(join[0]).toBe(join[1]);
    expect(join[2]).toBe('realtime:sync');
    expect(join[4]).toEqual({
      config: {
        broadcast: { ack: false, self: false },
        presence: { key: '', enabled: false },
        postgres_changes: REALTIME_TABLES.map((table) => ({ event: '*', schema: 'public', table })),
        private: false,
      },
      access_token: 'tok1',
    });
    expect(feed.channelState).toBe('joined');
  });

  it('runs the callback once, 300 ms after the last of a burst', async () => {
    const { time, socket, calls } = setup();
    for (let i = 0; i < 10; i++) {
      socket().change();
      await time.advance(20);
    }
    // the tenth message came 20 ms ago
    await time.advance(279);
    expect(calls()).toBe(0);
    await time.advance(1);
    expect(calls()).toBe(1);
    await time.advance(5000);
    expect(calls()).toBe(1);
  });

  it('a message 250 ms after the previous one postpones the callback', async () => {
    const { time, socket, calls } = setup();
    socket().change();
    await time.advance(250);
    socket().change();
    await time.advance(299);
    expect(calls()).toBe(0);
    await time.advance(1);
    expect(calls()).toBe(1);
  });

  it('every successful join signals once, 300 ms later, for what changed while nobody listened', async () => {
    const { time, socket, feed, calls } = setup();
    // The first join: changes between the starting reload and the join.
    await time.advance(DEBOUNCE_MS - 1);
    expect(calls()).toBe(0);
    await time.advance(1);
    expect(calls()).toBe(1);
    // A reconnect: changes while the connection was down. A change right
    // after the join joins the same burst.
    socket().drop();
    await time.advance(1000);
    socket().open();
    await time.advance(5000);
    expect(calls()).toBe(1); // connected, not yet joined
    socket().answerJoin();
    await time.advance(100);
    socket().change();
    await time.advance(DEBOUNCE_MS);
    expect(calls()).toBe(2);
    // A refused join and its rejoin: one signal, after the join that worked.
    socket().drop();
    await time.advance(1000);
    socket().open();
    socket().deliver([socket().last('phx_join')![0], socket().last('phx_join')![1], 'realtime:sync', 'phx_reply', { status: 'error', response: {} }]);
    expect(feed.channelState).toBe('errored');
    await time.advance(1000);
    expect(calls()).toBe(2);
    socket().answerJoin();
    expect(feed.channelState).toBe('joined');
    await time.advance(DEBOUNCE_MS);
    expect(calls()).toBe(3);
    await time.advance(20_000);
    socket().answerHeartbeat();
    expect(calls()).toBe(3);
  });

  it('after stop no callback follows, and the channel is left and the socket closed', async () => {
    const { time, socket, feed, calls } = setup();
    socket().change();
    await time.advance(100);
    feed.stop();
    await time.advance(10_000);
    expect(calls()).toBe(0);
    expect(socket().last('phx_leave')).toBeDefined();
    expect(socket().readyState).toBe(3);
    expect(time.pending()).toEqual([]);
  });

  it('bindings in another order leave the channel errored and rejoin after 1, 2, 5, then 10 s', async () => {
    const { time, socket, feed } = setup();
    socket().drop();
    await time.advance(1000);
    socket().open();
    const swapped = REALTIME_TABLES.map((table, i) => ({ id: i, event: '*', schema: 'public', table }));
    [swapped[0], swapped[1]] = [swapped[1]!, swapped[0]!];
    socket().answerJoin(swapped);
    expect(feed.channelState).toBe('errored');
    expect(socket().last('phx_leave')).toBeDefined();
    const joins = () => socket().sent.filter((f) => f[3] === 'phx_join').length;
    const waits: number[] = [];
    for (let i = 0; i < 5; i++) {
      const before = joins();
      let waited = 0;
      while (joins() === before) {
        await time.advance(100);
        socket().answerHeartbeat();
        waited += 100;
      }
      waits.push(waited);
      socket().answerJoin(swapped);
    }
    expect(waits).toEqual([1000, 2000, 5000, 10_000, 10_000]);
    await time.advance(10_000);
    socket().answerJoin();
    expect(feed.channelState).toBe('joined');
  });

  it('reconnects after a lost connection after 1, 2, 5, 10, 10 s and joins again', async () => {
    const { time, socket } = setup();
    await time.advance(DEBOUNCE_MS); // the join's signal
    const waits: number[] = [];
    for (let i = 0; i < 5; i++) {
      const count = FakeSocket.all.length;
      socket().drop();
      waits.push(time.pending()[0]!);
      await time.advance(waits[i]!);
      expect(FakeSocket.all.length).toBe(count + 1);
    }
    expect(waits).toEqual([1000, 2000, 5000, 10_000, 10_000]);
    socket().open();
    expect(socket().last('phx_join')).toBeDefined();
    // a successful open starts the delays from the beginning
    socket().drop();
    expect(time.pending()[0]).toBe(1000);
  });

  it('sends a heartbeat 25 s after opening and 25 s after each reply; no reply within 10 s reconnects', async () => {
    const { time, socket } = setup();
    await time.advance(24_999);
    expect(socket().last('heartbeat')).toBeUndefined();
    await time.advance(1);
    const hb = socket().last('heartbeat')!;
    expect(hb.slice(2)).toEqual(['phoenix', 'heartbeat', {}]);
    await time.advance(5000);
    socket().deliver([null, hb[1], 'phoenix', 'phx_reply', { status: 'ok', response: {} }]);
    await time.advance(24_999);
    expect(socket().sent.filter((f) => f[3] === 'heartbeat')).toHaveLength(1);
    await time.advance(1);
    expect(socket().sent.filter((f) => f[3] === 'heartbeat')).toHaveLength(2);
    const first = socket();
    await time.advance(9999); // no reply to the second heartbeat
    expect(first.readyState).toBe(1);
    await time.advance(1);
    expect(first.readyState).toBe(3);
    await time.advance(1000);
    expect(socket()).not.toBe(first);
  });

  it.each([
    { what: 'no reply within 10 s', answer: null, state: 'errored' },
    { what: 'a refusal', answer: 'error', state: 'errored' },
    { what: 'an ok reply', answer: 'ok', state: 'joined' },
  ])('a token push answered by $what leaves the channel $state; an errored one joins again with the new token', async ({ answer, state }) => {
    const { time, socket, feed } = setup();
    feed.setToken('tok2');
    const push = socket().last('access_token')!;
    if (answer) socket().deliver([push[0], push[1], 'realtime:sync', 'phx_reply', { status: answer, response: {} }]);
    else {
      await time.advance(9999);
      expect(feed.channelState).toBe('joined');
      await time.advance(1);
    }
    expect(feed.channelState).toBe(state);
    if (state === 'errored') {
      await time.advance(1000);
      expect(socket().last('phx_join')![4].access_token).toBe('tok2');
      socket().answerJoin();
      expect(feed.channelState).toBe('joined');
    }
    // A late reply to the timed-out push changes nothing.
    socket().deliver([push[0], push[1], 'realtime:sync', 'phx_reply', { status: 'ok', response: {} }]);
    expect(feed.channelState).toBe('joined');
  });

  it('every push but the join waits at most 10 s, and no wait outlives the connection or stop', async () => {
    const { time, socket, feed } = setup();
    await time.advance(25_000); // heartbeat out
    feed.setToken('tok2'); // token push out
    expect(time.pending().filter((ms) => ms <= 10_000)).toEqual([10_000, 10_000]);
    socket().drop();
    expect(time.pending()).toEqual([1000]); // only the reconnect
    await time.advance(1000);
    socket().open();
    socket().answerJoin();
    feed.setToken('tok3');
    feed.stop();
    expect(time.pending()).toEqual([]);
  });

  it('a join without a reply within 10 s counts as a channel error', async () => {
    const { time, socket, feed } = setup();
    socket().drop();
    await time.advance(1000);
    socket().open();
    await time.advance(9999);
    expect(feed.channelState).toBe('joining');
    await time.advance(1);
    expect(feed.channelState).toBe('errored');
  });

  it('a new token goes to the joined channel once and into later joins', async () => {
    const { time, socket, feed } = setup();
    feed.setToken('tok1');
    expect(socket().last('access_token')).toBeUndefined();
    feed.setToken('tok2');
    const frame = socket().last('access_token')!;
    expect(frame[2]).toBe('realtime:sync');
    expect(frame[4]).toEqual({ access_token: 'tok2' });
    socket().drop();
    await time.advance(1000);
    socket().open();
    expect(socket().last('phx_join')![4].access_token).toBe('tok2');
  });
});
