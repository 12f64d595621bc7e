/** Synthetic replica contents for the benchmarks: realistic rows with
 *  field clocks, deterministic ids. */
import type { RawRow } from '../../src/core';

export const USER = '01900000-0000-7000-8000-00000000000a';

function id(kind: number, i: number): string {
  return `0190${kind.toString(16).padStart(4, '0')}-0000-7000-8000-${i.toString(16).padStart(12, '0')}`;
}

function clockFor(row: Record<string, unknown>, i: number): Record<string, string> {
  const hlc = `${String(1_735_000_000_000 + i).padStart(13, '0')}:0000:bench`;
  const clock: Record<string, string> = {};
  for (const k of Object.keys(row)) if (k !== 'id') clock[k] = hlc;
  return clock;
}

const DIGITS = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
function key(i: number): string {
  return 'b' + DIGITS[Math.floor(i / 62) % 62] + DIGITS[i % 62];
}

export function benchRows(tasks: number, projects: number, lists: number): Record<string, RawRow[]> {
  const out: Record<string, RawRow[]> = { tasks: [], projects: [], lists: [], profiles: [] };
  for (let i = 0; i < projects; i++) {
    const row: Record<string, unknown> = { id: id(2, i), owner_id: USER, name: `Projekt ${(i * 7919) % projects}`, color: '#8FA8FF', target_date: null, status_override: null, template_key: 'empty', client_id: null, archived_at: null, deleted_at: null, server_seq: i };
    out.projects!.push({ ...row, field_clock: clockFor(row, i) } as unknown as RawRow);
  }
  for (let i = 0; i < lists; i++) {
    const row: Record<string, unknown> = { id: id(3, i), owner_id: USER, name: `Liste ${i}`, sort_key: key((i * 37) % lists), client_id: null, deleted_at: null };
    out.lists!.push({ ...row, field_clock: clockFor(row, i) } as unknown as RawRow);
  }
  for (let i = 0; i < tasks; i++) {
    const row: Record<string, unknown> = {
      id: id(1, i),
      created_by: USER,
      assignee_id: null,
      project_id: i % 3 === 0 ? id(2, i % projects) : null,
      list_id: i % 5 === 0 ? id(3, i % lists) : null,
      parent_task_id: null,
      title: `Aufgabe Nummer ${i}`,
      notes: i % 4 === 0 ? 'Ein paar Notizen zur Aufgabe.' : null,
      status: i % 7 === 0 ? 'done' : 'todo',
      priority: i % 4,
      due_date: i % 2 === 0 ? `2025-0${1 + (i % 9)}-1${i % 10}` : null,
      due_time: i % 6 === 0 ? '09:30:00' : null,
      duration_min: i % 6 === 0 ? 30 : null,
      recurrence_rule: null,
      source: 'manual',
      sort_key: key(i),
      completed_at: i % 7 === 0 ? '2025-01-01T10:00:00.000Z' : null,
      created_at: '2024-12-01T10:00:00.000Z',
      deleted_at: i % 50 === 0 ? '2024-12-24T10:00:00.000Z' : null,
      server_seq: i,
    };
    out.tasks!.push({ ...row, field_clock: clockFor(row, i) } as unknown as RawRow);
  }
  out.profiles!.push({
    id: USER,
    display_name: 'Bench',
    locale: 'de',
    timezone: 'Europe/Berlin',
    dock_side: 'right',
    settings: {},
    analytics_opt_in: false,
    onboarding_done: true,
  });
  // Rows reach the replica through JSON (host load, backend answers): give
  // them the same flat strings the parser makes.
  return JSON.parse(JSON.stringify(out)) as Record<string, RawRow[]>;
}
