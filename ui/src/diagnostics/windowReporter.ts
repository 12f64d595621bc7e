/** The CrashReporter of this window, created on first use with the build's
 * settings. */
import { config } from '../shell/config';
import { windowLabel } from '../shell/windowLabel';
import { CrashReporter } from './crashReporter';

let reporter: CrashReporter | null = null;

export function windowCrashReporter(): CrashReporter {
  reporter ??= new CrashReporter({
    dsn: import.meta.env.VITE_CRASH_DSN as string | undefined,
    release: `qelt-task-desktop@${config.version}`,
    environment: import.meta.env.VITE_UPDATE_CHANNEL === 'stable' ? 'stable' : 'beta',
    window: windowLabel(),
  });
  return reporter;
}
