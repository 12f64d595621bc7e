import { describe, expect, it } from 'vitest';
import type { Mutation, Note } from '../../../core';
import { NoteSaver, SAVE_DELAY_MS, type SaverTimers } from './noteSaver';

/** Timers that only move when the test says so. */
function fakeTimers() {
  let now = 0;
  let seq = 0;
  const pending = new Map<number, { at: number; fn: () => void }>();
  const timers: SaverTimers = {
    setTimeout: (fn, ms) => {
      seq += 1;
      pending.set(seq, { at: now + ms, fn });
      return seq;
    },
    clearTimeout: (h) => void pending.delete(h as number),
  };
  return {
    timers,
    pending: () => pending.size,
    advance(ms: number) {
      now += ms;
      for (const [id, t] of [...pending].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at > now) continue;
        pending.delete(id);
        t.fn();
      }
    },
  };
}

function recorder(refuse = false) {
  const calls: { action: string; input: Record<string, unknown> }[] = [];
  return {
    calls,
    dispatch: (action: string, input: unknown) => {
      calls.push({ action, input: input as Record<string, unknown> });
      return refuse ? null : ({} as Mutation);
    },
  };
}

const ID = '0190a6c8-0000-7000-8000-000000000010';
const stored = (over: Partial<Note> = {}): Note =>
  ({
    id: ID, owner_id: 'me', title: 'T', body: 'B', project_id: null, client_id: null, pinned: false,
    archived_at: null, edited_at: '', created_at: '', deleted_at: null, field_clock: {}, ...over,
  }) as Note;

describe('a new note', () => {
  it('is created once with the id chosen up front, however the saves race', () => {
    const clock = fakeTimers();
    const rec = recorder();
    const saver = new NoteSaver({ dispatch: rec.dispatch, timers: clock.timers }, { newId: ID, assignment: { project_id: 'p1', client_id: null } });
    saver.edit({ title: 'Einkauf' });
    clock.advance(200);
    // Focus leaves before the timer fires; then the timer's time passes too.
    saver.flush();
    clock.advance(SAVE_DELAY_MS);
    saver.flush();
    expect(rec.calls).toEqual([{ action: 'note.create', input: { id: ID, title: 'Einkauf', body: '', project_id: 'p1' } }]);
    saver.edit({ body: 'Milch' });
    clock.advance(SAVE_DELAY_MS);
    expect(rec.calls[1]).toEqual({ action: 'note.update', input: { id: ID, patch: { body: 'Milch' } } });
    expect(saver.dirty).toBe(false);
  });

  it('left blank is never created', () => {
    const clock = fakeTimers();
    const rec = recorder();
    const saver = new NoteSaver({ dispatch: rec.dispatch, timers: clock.timers }, { newId: ID });
    saver.edit({ title: '   ', body: '\n' });
    clock.advance(SAVE_DELAY_MS);
    saver.flush();
    expect(rec.calls).toEqual([]);
  });

  it('takes an assignment chosen before it exists into the create', () => {
    const rec = recorder();
    const saver = new NoteSaver({ dispatch: rec.dispatch, timers: fakeTimers().timers }, { newId: ID });
    saver.assign({ project_id: null, client_id: 'c1' });
    expect(rec.calls).toEqual([]);
    saver.edit({ body: 'x' });
    saver.flush();
    expect(rec.calls[0]!.input).toEqual({ id: ID, title: '', body: 'x', client_id: 'c1' });
  });
});

describe('an existing note', () => {
  it('writes only the changed fields, 500 ms after the last change', () => {
    const clock = fakeTimers();
    const rec = recorder();
    const saver = new NoteSaver({ dispatch: rec.dispatch, timers: clock.timers }, { note: stored() });
    saver.edit({ title: 'T2' });
    clock.advance(400);
    saver.edit({ title: 'T3' });
    clock.advance(400);
    expect(rec.calls).toEqual([]);
    clock.advance(100);
    expect(rec.calls).toEqual([{ action: 'note.update', input: { id: ID, patch: { title: 'T3' } } }]);
  });

  it('an edit back to the saved text cancels the pending save', () => {
    const clock = fakeTimers();
    const rec = recorder();
    const saver = new NoteSaver({ dispatch: rec.dispatch, timers: clock.timers }, { note: stored() });
    saver.edit({ body: 'Bx' });
    saver.edit({ body: 'B' });
    clock.advance(SAVE_DELAY_MS);
    expect(rec.calls).toEqual([]);
    expect(clock.pending()).toBe(0);
  });

  it('stays unsaved after a refused save and retries on the next', () => {
    const clock = fakeTimers();
    let refuse = true;
    const calls: string[] = [];
    const saver = new NoteSaver(
      { dispatch: (a) => (calls.push(a), refuse ? null : ({} as Mutation)), timers: clock.timers },
      { note: stored() },
    );
    saver.edit({ body: 'new' });
    expect(saver.flush()).toBe(false);
    expect(saver.dirty).toBe(true);
    expect(saver.body).toBe('new');
    refuse = false;
    expect(saver.flush()).toBe(true);
    expect(saver.dirty).toBe(false);
    expect(calls).toEqual(['note.update', 'note.update']);
  });

  it('applies an assignment at once, clearing the other link', () => {
    const rec = recorder();
    const saver = new NoteSaver({ dispatch: rec.dispatch, timers: fakeTimers().timers }, { note: stored({ project_id: 'p1' }) });
    saver.assign({ project_id: null, client_id: 'c1' });
    saver.assign({ project_id: null, client_id: 'c1' });
    expect(rec.calls).toEqual([{ action: 'note.update', input: { id: ID, patch: { project_id: null, client_id: 'c1' } } }]);
  });
});

describe('changes from elsewhere', () => {
  it('replace the text only while nothing is unsaved', () => {
    const clock = fakeTimers();
    const rec = recorder();
    const saver = new NoteSaver({ dispatch: rec.dispatch, timers: clock.timers }, { note: stored() });
    expect(saver.adopt(stored({ title: 'Remote', body: 'R', client_id: 'c9' }))).toBe(true);
    expect([saver.title, saver.body, saver.assignment.client_id]).toEqual(['Remote', 'R', 'c9']);

    saver.edit({ body: 'mine' });
    expect(saver.adopt(stored({ title: 'Remote 2', body: 'R2' }))).toBe(false);
    expect([saver.title, saver.body]).toEqual(['Remote', 'mine']);
    clock.advance(SAVE_DELAY_MS);
    // Only the body was edited here, so the save does not overwrite the title.
    expect(rec.calls).toEqual([{ action: 'note.update', input: { id: ID, patch: { body: 'mine' } } }]);
  });

  it('a row showing up for a new note marks it as existing', () => {
    const rec = recorder();
    const saver = new NoteSaver({ dispatch: rec.dispatch, timers: fakeTimers().timers }, { newId: ID });
    saver.adopt(stored({ title: 'Echo', body: '' }));
    expect(saver.exists).toBe(true);
    saver.edit({ body: 'more' });
    saver.flush();
    expect(rec.calls.map((c) => c.action)).toEqual(['note.update']);
  });
});
