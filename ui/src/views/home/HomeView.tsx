/** The home view: greeting with today's summary, notifications, the
 *  today-first list and the glance at the calendar. Moves on by itself 50 ms
 *  after midnight in the profile time zone. */
import { useMemo } from 'react';
import { formatLongDate } from '../../texts/format';
import { useTasksEnv, useViewState } from '../../tasks/env';
import { useToday } from '../../tasks/list/useToday';
import { CalendarGlance } from './CalendarGlance';
import { NotificationList } from './NotificationList';
import { TodayFirst } from './TodayFirst';
import { greetingAt, summaryText, todaySummary } from './logic/greeting';
import type { NotificationOps } from './logic/notifications';

export function HomeView({ ops }: { ops: NotificationOps }) {
  const env = useTasksEnv();
  const { t, lang } = env;
  const state = useViewState();
  const ready = state.status === 'ready' ? state : null;
  const timeZone = ready?.profile.timezone ?? 'UTC';
  const today = useToday(timeZone, env.now);
  const userId = ready?.profile.id ?? '';
  const ctx = useMemo(() => ({ userId, today, timeZone }), [userId, today, timeZone]);
  const summary = useMemo(() => (ready ? todaySummary(ready.tasks, ctx) : null), [ready?.tasks, ctx]);
  if (!ready || !summary) return null;

  const greeting = t(`home.greeting.${greetingAt(env.now(), timeZone)}`);
  const name = ready.profile.display_name?.trim() ?? '';
  const sum = summaryText(summary);
  return (
    <div className="tk-home" data-testid="home-view">
      <section className="tk-home-greeting">
        <p className="tk-home-date">{formatLongDate(today, lang)}</p>
        <h1>{name ? t('home.greetingName', { greeting, name }) : greeting}</h1>
        <p className="tk-home-summary">{t(sum.key, sum.values)}</p>
      </section>
      <NotificationList state={ready} ops={ops} />
      <TodayFirst state={ready} summary={summary} today={today} />
      <CalendarGlance state={ready} today={today} />
    </div>
  );
}
