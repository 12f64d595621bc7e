import { useEffect, useMemo, useRef, useState } from 'react';
import { ConnectFlow, type FlowState } from '../../core/calendar/connectFlow';
import type { Provider } from '../../core/calendar/api';
import { calendarShown, selectionAfterToggle, type CalendarConnection } from '../../core/calendar/parse';
import type { Connection } from '../../core/controller/serverData';
import type { OnlineOutcome } from '../../core/net/netDataController';
import { systemScheduler, type Scheduler } from '../../core/util/scheduler';
import { Button } from '../../kit/Button';
import { Checkbox } from '../../kit/Checkbox';
import { Dialog } from '../../kit/Dialog';
import { SelectBox } from '../../kit/SelectBox';
import { formatDateTime } from '../../texts/format';
import { useTexts } from '../../texts/TextProvider';
import type { TaskList } from '../../core/entities/types';
import type { TasksConfig } from '../../core/calendar/parse';
import { GoogleTasksBlock } from './GoogleTasksBlock';
import { Section } from './Section';
import './integrations.css';

/** What the section needs of the data controller and the opener. */
export interface IntegrationsOps {
  connectUrl(locale: string, provider: Provider, options: { blocksFor?: string }): Promise<string>;
  refresh(): Promise<void>;
  connections(): readonly Connection[];
  disconnect(id: string): Promise<OnlineOutcome>;
  selectCalendars(id: string, selection: Readonly<Record<string, boolean>>): Promise<OnlineOutcome>;
  setTasksAccount(id: string): Promise<OnlineOutcome>;
  setBlocksTarget(id: string, on: boolean): Promise<OnlineOutcome>;
  configureGoogleTasks?(config: TasksConfig): Promise<OnlineOutcome>;
  /** Whether a connection page address may be opened. */
  allowed(url: string): boolean;
  open(url: string): Promise<void>;
  /** Records a usage event (the first Google connection). */
  usage?(name: string): void;
}

const PRODUCT = 'Tovira';
type Note = { text: string; tone: 'ok' | 'error' } | null;

function asCalendar(c: Connection): CalendarConnection {
  return c as CalendarConnection;
}

/** The status line of a connection. */
function statusText(c: Connection, t: (k: string, o?: Record<string, string | number>) => string, language: 'de' | 'en', timeZone: string): string[] {
  if (c.status === 'error') return [c.last_error === 'scopes' ? t('settings.integrations.scopes') : t('settings.integrations.expired')];
  if (!c.last_sync_at) return [t('settings.integrations.firstSync')];
  if (c.last_error) return [t('settings.integrations.syncFailed')];
  return [t('settings.integrations.connected'), t('settings.integrations.lastSync', { time: formatDateTime(c.last_sync_at, language, timeZone) })];
}

/** Calendar and task connections: one row per account with its status and
 *  calendars, the target of timed tasks, the Google Tasks account, and the
 *  buttons that connect a new account in the browser. Account and calendar
 *  names come from outside and are shown as text only. */
export function IntegrationsSection({
  ops, connections, timeZone, scheduler = systemScheduler, lists = [], userId = '',
}: {
  ops: IntegrationsOps;
  connections: readonly Connection[];
  timeZone: string;
  scheduler?: Scheduler;
  /** The user's own task lists (targets of mirrored Google lists). */
  lists?: readonly TaskList[];
  userId?: string;
}) {
  const { t, language } = useTexts();
  const [flow, setFlow] = useState<FlowState>({ phase: 'idle', provider: null, blocks: false });
  const [note, setNote] = useState<Note>(null);
  const [confirm, setConfirm] = useState<{ kind: 'disconnect' | 'tasks'; connection: Connection } | null>(null);
  const googleBefore = useRef(connections.some((c) => c.provider === 'google'));

  const connectFlow = useMemo(
    () =>
      new ConnectFlow({
        connectUrl: (locale, provider, options) => ops.connectUrl(locale, provider, options),
        allowed: (url) => ops.allowed(url),
        open: (url) => ops.open(url),
        refresh: async () => {
          await ops.refresh();
          return ops.connections();
        },
        connections: () => ops.connections(),
        scheduler,
        onChange: setFlow,
      }),
    [ops, scheduler],
  );
  // Polling ends when the settings close.
  useEffect(() => () => connectFlow.stop(), [connectFlow]);

  useEffect(() => {
    const hasGoogle = connections.some((c) => c.provider === 'google' && c.status === 'active');
    if (hasGoogle && !googleBefore.current) ops.usage?.('google_connected');
    googleBefore.current = googleBefore.current || hasGoogle;
  }, [connections, ops]);

  const start = (provider: Provider, blocksFor?: string) => {
    setNote(null);
    void connectFlow.start(provider, language, blocksFor);
  };
  const failed = (o: OnlineOutcome) => !o.ok && setNote({ text: t('settings.integrations.failed'), tone: 'error' });

  const name = (c: Connection) =>
    `${t(`settings.integrations.provider.${c.provider}`)} · ${c.account_email ?? t('settings.integrations.connected')}`;
  const account = (c: Connection) => c.account_email ?? t(`settings.integrations.provider.${c.provider}`);
  const candidates = connections.filter((c) => c.status !== 'revoked');
  const target = connections.find((c) => c.blocks_target) ?? null;
  const googles = connections.filter((c) => c.provider === 'google');
  const tasksAccount = googles.find((c) => c.tasks_account) ?? null;

  const chooseTarget = async (value: string) => {
    setNote(null);
    if (value === '') {
      if (target) failed(await ops.setBlocksTarget(target.id, false));
      return;
    }
    const c = connections.find((x) => x.id === value);
    if (!c) return;
    if (asCalendar(c).can_write === false) start('microsoft', c.id);
    else failed(await ops.setBlocksTarget(c.id, true));
  };

  return (
    <Section title={t('settings.integrations.title')} note={t('settings.integrations.intro')} testId="settings-integrations">
      {connections.map((c) => {
        const cal = asCalendar(c);
        return (
          <div key={c.id} className="tk-integration" data-testid="integration">
            <div className="tk-integration-head">
              <span className="tk-integration-name">{name(c)}</span>
            </div>
            {statusText(c, t, language, timeZone).map((line) => (
              <p key={line} className={c.status === 'error' ? 'tk-integration-status tk-integration-error' : 'tk-hint tk-integration-status'}>{line}</p>
            ))}
            <div className="tk-integration-calendars" role="group" aria-label={t('settings.integrations.calendars')}>
              <span className="tk-integration-label">{t('settings.integrations.calendars')}</span>
              {cal.calendars === null || cal.calendars === undefined ? (
                <p className="tk-hint">{t('settings.integrations.calendarsLater')}</p>
              ) : (
                cal.calendars.map((k) => (
                  <div key={k.id} className="tk-integration-calendar">
                    <span className="tk-integration-swatch" style={k.color ? { background: k.color } : undefined} aria-hidden="true" />
                    <Checkbox
                      label={k.name}
                      checked={calendarShown(cal, k)}
                      onChange={async (on) => {
                        setNote(null);
                        failed(await ops.selectCalendars(c.id, selectionAfterToggle(cal, k.id, on)));
                      }}
                    />
                  </div>
                ))
              )}
            </div>
            <div className="tk-settings-actions">
              {c.status === 'error' && (
                <Button variant="secondary" size="sm" disabled={flow.phase === 'opening'} onClick={() => start(c.provider)}>
                  {t('settings.integrations.reconnect')}
                </Button>
              )}
              <Button variant="ghost" size="sm" onClick={() => setConfirm({ kind: 'disconnect', connection: c })}>
                {t('settings.integrations.disconnect')}
              </Button>
            </div>
          </div>
        );
      })}
      {candidates.length > 0 && (
        <div className="tk-settings-row">
          <span className="tk-integration-label" aria-hidden="true">{t('settings.integrations.blocksTitle')}</span>
          <SelectBox
            label={t('settings.integrations.blocksTitle')}
            value={target?.id ?? ''}
            options={[
              { value: '', label: t('settings.integrations.blocksNone') },
              ...candidates.map((c) => ({
                value: c.id,
                label: asCalendar(c).can_write === false ? t('settings.integrations.blocksConsent', { account: account(c) }) : account(c),
              })),
            ]}
            onChange={(v) => void chooseTarget(v)}
          />
          <p className="tk-hint">{t('settings.integrations.blocksHint', { name: PRODUCT })}</p>
          {flow.blocks && flow.phase === 'opened' && <p className="tk-hint" role="status">{t('settings.integrations.blocksPending', { name: PRODUCT })}</p>}
        </div>
      )}
      {googles.length > 1 && (
        <div className="tk-settings-row">
          <span className="tk-integration-label" aria-hidden="true">{t('settings.integrations.tasksAccount')}</span>
          <SelectBox
            label={t('settings.integrations.tasksAccount')}
            value={tasksAccount?.id ?? null}
            placeholder="–"
            options={googles.map((c) => ({ value: c.id, label: account(c) }))}
            onChange={(id) => {
              const c = googles.find((x) => x.id === id);
              if (c) setConfirm({ kind: 'tasks', connection: c });
            }}
          />
        </div>
      )}
      {tasksAccount && ops.configureGoogleTasks && (
        <GoogleTasksBlock connection={asCalendar(tasksAccount)} lists={lists} userId={userId} save={(config) => ops.configureGoogleTasks!(config)} />
      )}
      <div className="tk-settings-actions">
        <Button variant="secondary" disabled={flow.phase === 'opening'} onClick={() => start('google')} data-testid="connect-google">
          {t('settings.integrations.addGoogle')}
        </Button>
        <Button variant="secondary" disabled={flow.phase === 'opening'} onClick={() => start('microsoft')} data-testid="connect-microsoft">
          {t('settings.integrations.addMicrosoft')}
        </Button>
      </div>
      {flow.phase === 'opening' && <p className="tk-hint" role="status">{t('settings.integrations.opening')}</p>}
      {flow.phase === 'opened' && !flow.blocks && <p className="tk-hint" role="status">{t('settings.integrations.opened')}</p>}
      {flow.phase === 'failed' && <p className="tk-integration-error" role="alert">{t('settings.integrations.connectFailed')}</p>}
      {note && <p className={note.tone === 'error' ? 'tk-integration-error' : 'tk-hint'} role={note.tone === 'error' ? 'alert' : 'status'}>{note.text}</p>}
      <Dialog
        open={confirm !== null}
        onOpenChange={(open) => !open && setConfirm(null)}
        title={confirm?.kind === 'tasks' ? t('settings.integrations.tasksAccountTitle', { account: confirm ? account(confirm.connection) : '' }) : t('settings.integrations.disconnectTitle')}
        description={
          confirm?.kind === 'tasks'
            ? t('settings.integrations.tasksAccountText')
            : t('settings.integrations.disconnectText', { account: confirm ? account(confirm.connection) : '' })
        }
        footer={
          <>
            <Button variant="ghost" onClick={() => setConfirm(null)}>{t('settings.integrations.cancel')}</Button>
            <Button
              onClick={async () => {
                const c = confirm;
                setConfirm(null);
                if (!c) return;
                if (c.kind === 'tasks') return failed(await ops.setTasksAccount(c.connection.id));
                const o = await ops.disconnect(c.connection.id);
                setNote(o.ok ? { text: t('settings.integrations.disconnected'), tone: 'ok' } : { text: t('settings.integrations.disconnectFailed'), tone: 'error' });
              }}
            >
              {confirm?.kind === 'tasks' ? t('settings.integrations.switch') : t('settings.integrations.disconnect')}
            </Button>
          </>
        }
      />
    </Section>
  );
}
