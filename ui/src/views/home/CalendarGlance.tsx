/** "Nächste Termine": the next timed events of today and the free slots
 *  left in the working day; a hint while no calendar is connected. */
import { CalendarDays } from 'lucide-react';
import type { ReadyState } from '../../core';
import { Button } from '../../kit';
import { useTasksEnv } from '../../tasks/env';
import { freeSlots, nextEvents } from './logic/calendar';
import { clockText } from './logic/zone';

export function CalendarGlance({ state, today }: { state: ReadyState; today: string }) {
  const env = useTasksEnv();
  const { t } = env;
  const tz = state.profile.timezone;
  const connected = state.connections.length > 0;
  const now = env.now();
  const events = connected ? nextEvents(state.events, now, tz) : [];
  const slots = connected
    ? freeSlots({ date: today, timeZone: tz, nowMs: now, events: state.events, tasks: state.tasks, userId: state.profile.id }).slice(0, 3)
    : [];
  return (
    <section className="tk-home-section tk-home-calendar" aria-labelledby="tk-home-calendar">
      <header className="tk-home-section-head">
        <h2 id="tk-home-calendar">{t('home.calendar')}</h2>
        {connected && (
          <Button variant="ghost" size="sm" icon={<CalendarDays size={16} />} onClick={() => env.navigate({ view: 'calendar' })}>
            {t('home.calendarOpen')}
          </Button>
        )}
      </header>
      {!connected ? (
        <p className="tk-home-hint">{t('home.calendarHint')}</p>
      ) : (
        <>
          {events.length === 0 ? (
            <p className="tk-home-hint">{t('home.noEvents')}</p>
          ) : (
            <ul className="tk-home-events">
              {events.map((e) => {
                const time = t('home.eventTime', { start: clockText(Date.parse(e.starts_at), tz), end: clockText(Date.parse(e.ends_at), tz) });
                const calendar = typeof e.calendar_name === 'string' && e.calendar_name ? ` · ${e.calendar_name}` : '';
                const color = typeof e.calendar_color === 'string' ? e.calendar_color : undefined;
                return (
                  <li key={e.id} className="tk-home-event">
                    <span className="tk-home-event-bar" style={color ? { background: color } : undefined} aria-hidden />
                    <span className="tk-home-event-title">{e.title || t('calendar.untitled')}</span>
                    <span className="tk-home-event-time">
                      {time}
                      {calendar}
                    </span>
                  </li>
                );
              })}
            </ul>
          )}
          <p className="tk-home-free" data-testid="home-free">
            {slots.length === 0 ? (
              t('home.freeNone')
            ) : (
              <>
                <span className="tk-home-free-label">{t('home.freeLabel')}</span>{' '}
                {slots.map((s) => t('home.freeSlot', { start: clockText(s.start, tz), end: clockText(s.end, tz) })).join(' · ')}
              </>
            )}
          </p>
        </>
      )}
    </section>
  );
}
