import { describe, expect, it } from 'vitest';
import { LocalDbError } from '../errors';
import type { Mutation } from '../mutations/types';
import { HostLocalDb, parseLoadAnswer } from './hostLocalDb';
import { MemoryLocalDb } from './memoryLocalDb';
import { SyncEngine } from './syncEngine';

describe('HostLocalDb', () => {
  it('speaks the local_db_* host commands with camel-case arguments', async () => {
    const calls: [string, unknown][] = [];
    const db = new HostLocalDb(async (cmd, args) => {
      calls.push([cmd, args]);
      return cmd === 'local_db_load' ? { rows: { tasks: [{ id: 't' }] }, outbox: [], cursor: 5, userId: 'u' } : null;
    });
    expect(await db.load()).toEqual({ rows: { tasks: [{ id: 't' }] }, outbox: [], cursor: 5, userId: 'u' });
    await db.saveRows('tasks', [{ id: 't' }]);
    await db.deleteRows('tasks', ['t']);
    await db.replaceTable('lists', []);
    await db.saveOutbox([]);
    await db.setCursor(null);
    await db.reset('u');
    expect(calls).toEqual([
      ['local_db_load', {}],
      ['local_db_save_rows', { table: 'tasks', rows: [{ id: 't' }] }],
      ['local_db_delete_rows', { table: 'tasks', ids: ['t'] }],
      ['local_db_replace_table', { table: 'lists', rows: [] }],
      ['local_db_save_outbox', { mutations: [] }],
      ['local_db_set_cursor', { cursor: null }],
      ['local_db_reset', { userId: 'u' }],
    ]);
  });

  it('turns the host error text into an error', async () => {
    const db = new HostLocalDb(() => Promise.reject('unknown_table'));
    await expect(db.saveRows('Tasks', [])).rejects.toThrow(new LocalDbError('unknown_table'));
  });

  it.each([
    null,
    [],
    { rows: [], outbox: [], cursor: null, userId: null },
    { rows: { tasks: {} }, outbox: [], cursor: null, userId: null },
    { rows: {}, outbox: {}, cursor: null, userId: null },
    { rows: {}, outbox: [], cursor: '5', userId: null },
    { rows: {}, outbox: [], cursor: null, userId: 5 },
  ])('refuses the malformed load answer %j', (answer) => {
    expect(() => parseLoadAnswer(answer)).toThrow(LocalDbError);
  });
});

describe('engine over the host commands', () => {
  it('sends local_db_save_outbox before local_db_save_rows, as JSON the host can store', async () => {
    const commands: [string, string][] = [];
    const db = new HostLocalDb(async (cmd, args) => {
      commands.push([cmd, JSON.stringify(args)]);
      return null;
    });
    const engine = new SyncEngine({ userId: '01900000-0000-7000-8000-00000000000a', db, now: () => 1_735_732_800_000 });
    const m = engine.dispatch('task.create', { title: 'Hallo' });
    await engine.whenWritten();
    expect(commands.map(([c]) => c)).toEqual(['local_db_save_outbox', 'local_db_save_rows']);
    expect(JSON.parse(commands[0]![1])).toEqual({ mutations: [m] });
    const saved = JSON.parse(commands[1]![1]) as { table: string; rows: { id: string; title: string }[] };
    expect(saved.table).toBe('tasks');
    expect(saved.rows).toEqual([expect.objectContaining({ id: m.ops[0]!.id, title: 'Hallo' })]);
  });
});

describe('MemoryLocalDb', () => {
  it('keeps copies, orders like the host and resets', async () => {
    const db = new MemoryLocalDb();
    const row = { id: 'b', title: 'x' };
    await db.saveRows('tasks', [row, { id: 'a' }]);
    row.title = 'changed';
    await db.saveOutbox([{ client_id: 'm' } as unknown as Mutation]);
    await db.setCursor(-5);
    let loaded = await db.load();
    expect(loaded).toEqual({ rows: { tasks: [{ id: 'a' }, { id: 'b', title: 'x' }] }, outbox: [{ client_id: 'm' }], cursor: -5, userId: null });
    await expect(db.saveRows('tasks', [{ id: 'c' }, { title: 'no id' }])).rejects.toThrow('row_without_id');
    await db.replaceTable('tasks', []);
    loaded = await db.load();
    expect(loaded.rows).toEqual({});
    await db.reset('u1');
    expect(await db.load()).toEqual({ rows: {}, outbox: [], cursor: null, userId: 'u1' });
  });
});
