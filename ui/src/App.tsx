import { useEffect, useState } from 'react';
import { windowLabel } from './shell/windowLabel';
import { hostInvoke, hostListen, isInHost } from './shell/hostTransport';

/** Placeholder root until the dock bar and the panel shell land: shows which
 * window it is in and proves the host round trip (a command and an event). */
export function App() {
  const label = windowLabel();
  const [mode, setMode] = useState<string>('');
  const [lastEvent, setLastEvent] = useState<string>('');
  useEffect(() => {
    if (!isInHost()) return;
    const id = hostListen('ui:ping', (payload) => setLastEvent(JSON.stringify(payload)));
    return () => {
      void id.then((unlisten) => unlisten());
    };
  }, []);
  return (
    <main data-window={label} style={{ fontFamily: 'sans-serif', color: '#eee', background: '#1b1b1f', height: '100vh', margin: 0 }}>
      <p data-testid="window-label">{label}</p>
      {isInHost() && (
        <button
          type="button"
          onClick={() =>
            hostInvoke('event_emit', { event: 'ui:ping', payload: { from: label } }).then(
              () => setMode('sent'),
              (e: unknown) => setMode(String(e)),
            )
          }
        >
          ping
        </button>
      )}
      <p data-testid="result">{mode}</p>
      <p data-testid="last-event">{lastEvent}</p>
    </main>
  );
}
