// @vitest-environment jsdom
// Task view figures, each beside a baseline measured in the same run:
// - tasks.capture_ready: the capture screen's data-ready-ms (show request to
//   focused field) with 10,000 tasks in the replica, beside a bare form whose
//   input is focused the same way.
// - tasks.rerender_after_complete_10000: ticking off a task in "Heute" (the
//   dispatch and the re-render it causes) with 10,000 tasks in the replica,
//   beside the same with 50 tasks (all of them due today).
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { useLayoutEffect, useRef } from 'react';
import { expect, it } from 'vitest';
import { report } from '../core/measure';
import { QuickCapture } from '../../src/tasks/capture/QuickCapture';
import { TasksView } from '../../src/tasks/TasksView';
import { createHarness, type Harness } from '../../src/tasks/testing/harness';
import { NOW, replicaTasks } from './replica';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const RUNS = 15;

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

function mount(node: React.ReactNode) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  act(() => root.render(node));
  return {
    host,
    unmount() {
      act(() => root.unmount());
      host.remove();
    },
  };
}

function BareCapture({ requestedAt, now }: { requestedAt: number; now: () => number }) {
  const form = useRef<HTMLFormElement>(null);
  const input = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    input.current?.focus();
    form.current?.setAttribute('data-ready-ms', String(now() - requestedAt));
  }, [requestedAt, now]);
  return (
    <form ref={form}>
      <input ref={input} />
    </form>
  );
}

it('tasks.capture_ready', () => {
  const h: Harness = createHarness(NOW, { now: () => performance.now() });
  h.seed('tasks', replicaTasks(10_000));
  const now = () => performance.now();
  const ready = (host: HTMLElement) => Number(host.querySelector('form')!.getAttribute('data-ready-ms'));
  const capture: number[] = [];
  const bare: number[] = [];
  for (let i = 0; i < RUNS + 3; i++) {
    const a = mount(h.wrap(<QuickCapture requestedAt={now()} />));
    const b = mount(<BareCapture requestedAt={now()} now={now} />);
    if (i >= 3) {
      capture.push(ready(a.host));
      bare.push(ready(b.host));
    }
    expect(document.activeElement?.tagName).toBe('INPUT');
    a.unmount();
    b.unmount();
  }
  report('tasks.capture_ready', median(capture), median(bare));
});

function completeTimes(n: number): number[] {
  const h = createHarness(NOW);
  h.seed('tasks', replicaTasks(n));
  const view = mount(h.wrap(<TasksView />));
  const times: number[] = [];
  for (let i = 0; i < RUNS + 3; i++) {
    const box = view.host.querySelector<HTMLInputElement>('.tk-task-row:not([data-leaving]) input[type=checkbox]')!;
    const t0 = performance.now();
    act(() => box.click());
    if (i >= 3) times.push(performance.now() - t0);
  }
  view.unmount();
  return times;
}

it('tasks.rerender_after_complete_10000', () => {
  const small = completeTimes(50);
  const large = completeTimes(10_000);
  report('tasks.rerender_after_complete_10000', median(large), median(small));
});
