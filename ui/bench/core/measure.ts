/** Timing helpers for the core benchmarks: medians of per-iteration times
 *  and the one-line report the bench runner collects. */

/** Median of the times (ms) of `iterations` runs of `fn`, after `warmup` runs.
 *  `setup` runs before each iteration, outside the timing. */
export function medianMs(fn: () => void, iterations: number, warmup = Math.ceil(iterations / 10), setup?: () => void): number {
  for (let i = 0; i < warmup; i++) {
    setup?.();
    fn();
  }
  const times: number[] = [];
  for (let i = 0; i < iterations; i++) {
    setup?.();
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)]!;
}

/** Prints "BENCH <name> median=…ms baseline=…ms ratio=…". */
export function report(name: string, median: number, baseline: number): string {
  const ratio = baseline > 0 ? median / baseline : Infinity;
  const line = `BENCH ${name} median=${median.toFixed(3)}ms baseline=${baseline.toFixed(3)}ms ratio=${ratio.toFixed(ratio < 10 ? 2 : 1)}`;
  // The leading newline keeps the line free of the reporter's colour codes,
  // so collectors can match lines that start with "BENCH ".
  console.log(`\n${line}`);
  return line;
}
