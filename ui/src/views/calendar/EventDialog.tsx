import { isOutlookLink, safeEventLink } from '../../core/calendar/links';
import type { FullCalendarEvent } from '../../core/calendar/parse';
import { zonedParts, minuteToTime } from '../../core/calendar/zonedTime';
import { addDays } from '../../core/util/dates';
import { Button } from '../../kit/Button';
import { Dialog } from '../../kit/Dialog';
import { formatLongDate, formatTime } from '../../texts/format';
import { useTexts } from '../../texts/TextProvider';

/** Details of an event. Its texts come from the provider and are shown as
 *  text only; links are offered only when they pass the address rule. */
export function EventDialog({
  event, timeZone, onClose, openUrl,
}: {
  event: FullCalendarEvent | null;
  timeZone: string;
  onClose: () => void;
  openUrl: (url: string) => void;
}) {
  const { t, language } = useTexts();
  if (!event) return null;
  let when: string;
  if (event.all_day && event.start_date && event.end_date) {
    const last = addDays(event.end_date, -1);
    const days = last > event.start_date ? `${formatLongDate(event.start_date, language)} – ${formatLongDate(last, language)}` : formatLongDate(event.start_date, language);
    when = `${days} · ${t('calendar.allDay')}`;
  } else {
    const s = zonedParts(Date.parse(event.starts_at), timeZone);
    const e = zonedParts(Date.parse(event.ends_at), timeZone);
    when = `${formatLongDate(s.date, language)} · ${formatTime(minuteToTime(s.minute), language)} – ${formatTime(minuteToTime(e.minute), language)}`;
  }
  const meeting = safeEventLink(event.meeting_url);
  const link = safeEventLink(event.html_link);
  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={event.title ?? t('calendar.untitled')}
      footer={
        <>
          {meeting && <Button onClick={() => openUrl(meeting)}>{t('calendar.details.meeting')}</Button>}
          {link && (
            <Button variant="secondary" onClick={() => openUrl(link)}>
              {isOutlookLink(link) ? t('calendar.details.openOutlook') : t('calendar.details.openGoogle')}
            </Button>
          )}
        </>
      }
    >
      <dl className="tk-cal-details" data-testid="event-details">
        <dt>{t('calendar.details.time')}</dt>
        <dd>{when}</dd>
        {event.calendar_name && (
          <>
            <dt>{t('calendar.details.calendar')}</dt>
            <dd>{event.calendar_name}</dd>
          </>
        )}
        {event.location && (
          <>
            <dt>{t('calendar.details.location')}</dt>
            <dd>{event.location}</dd>
          </>
        )}
      </dl>
    </Dialog>
  );
}
