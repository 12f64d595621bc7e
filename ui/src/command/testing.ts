/** A data controller for the command bar's tests: the real local
 *  controller seeded with rows, with a scripted AI parser and an online
 *  switch. */
import { vi } from 'vitest';
import { DataController, type RawRow, type SessionSource } from '../core';
import type { AiParseAnswer, AiProposal } from '../core/net/api';
import { ME } from '../tasks/testing/fixtures';
import { profileRow } from '../tasks/testing/harness';

export class FakeData extends DataController {
  readonly aiParse = vi.fn<(text: string, locale: string) => Promise<AiParseAnswer>>(() => new Promise(() => {}));
  refreshIfStale(): Promise<void> {
    return Promise.resolve();
  }
  setConnected(online: boolean): void {
    this.setOnline(online);
  }
  seed(table: string, rows: readonly object[]): void {
    this.engine()!.receiveMany(table, rows.map((r) => ({ ...r }) as RawRow));
  }
}

/** A started controller for the test user at `nowIso`, profile in Berlin. */
export function fakeData(nowIso: string): FakeData {
  const session: SessionSource = {
    getState: () => ({ status: 'signedIn' }),
    subscribe: () => () => undefined,
    userId: () => ME,
    accessToken: () => null,
  };
  const data = new FakeData({ session, now: () => Date.parse(nowIso), log: () => undefined });
  data.start();
  data.engine()!.receive('profiles', profileRow());
  return data;
}

/** A promise with its settle functions exposed. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let n = 0;
export function proposal(action: AiProposal['action'], payload: Record<string, unknown>): AiProposal {
  return { id: `p${++n}`, action, payload };
}

export const answer = (...proposals: AiProposal[]): AiParseAnswer => ({ proposals, rejected: 0, refused: false });
