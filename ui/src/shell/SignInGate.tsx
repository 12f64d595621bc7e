import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Button } from '../kit/Button';
import { useTexts } from '../texts/TextProvider';
import type { AuthLike, AuthState } from './services';

export interface SignInGateProps {
  auth: AuthLike;
  state: AuthState;
  signedInBefore: boolean;
  onSignInClicked: () => void;
  onQuit: () => void;
}

const ERROR_CODES = ['expired', 'invalid_code', 'network', 'rate_limited', 'unknown'];

/** The panel body while nobody is signed in, one screen per session status. */
export function SignInGate({ auth, state, signedInBefore, onSignInClicked, onQuit }: SignInGateProps) {
  const { t, language } = useTexts();
  switch (state.status) {
    case 'loading':
    case 'signedIn':
      return <p className="tk-gate" data-testid="gate-restoring">{t('auth.restoring')}</p>;
    case 'offline':
      return <p className="tk-gate" data-testid="gate-offline">{t('auth.offline')}</p>;
    case 'waiting':
      return (
        <div className="tk-gate" data-testid="gate-waiting">
          <p>{t('auth.waiting')}</p>
          <div>
            <Button variant="secondary" onClick={() => void auth.reopen().catch(() => {})}>{t('auth.reopen')}</Button>{' '}
            <Button variant="ghost" onClick={() => auth.cancel()}>{t('common.cancel')}</Button>
          </div>
        </div>
      );
    case 'mfa':
      return <MfaForm auth={auth} error={state.error} />;
    case 'signedOut': {
      const code = state.error ? (ERROR_CODES.includes(state.error) ? state.error : 'unknown') : null;
      return (
        <div className="tk-gate" data-testid="gate-signed-out">
          {!signedInBefore && <p>{t('auth.welcome')}</p>}
          <p>{t('auth.intro')}</p>
          {code && <p className="tk-gate-error" role="alert">{t(`auth.error.${code}`)}</p>}
          <Button
            size="lg"
            onClick={() => {
              onSignInClicked();
              void auth.signIn(language).catch(() => {});
            }}
          >
            {t('auth.signIn')}
          </Button>
          <p className="tk-gate-hint">{t('auth.hint')}</p>
          <div>
            <Button variant="ghost" size="sm" onClick={onQuit}>{t('auth.quit')}</Button>
          </div>
        </div>
      );
    }
  }
}

function MfaForm({ auth, error }: { auth: AuthLike; error: string | null }) {
  const { t } = useTexts();
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  useEffect(() => {
    input.current?.focus();
    return () => {
      mounted.current = false;
    };
  }, []);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    const typed = code;
    setCode('');
    setBusy(true);
    void auth.verifyMfa(typed).catch(() => {}).finally(() => mounted.current && setBusy(false));
  };
  return (
    <form className="tk-gate" data-testid="gate-mfa" onSubmit={submit}>
      <p>{t('auth.mfa.intro')}</p>
      <span className="tk-input">
        <input
          ref={input}
          aria-label={t('auth.mfa.code')}
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={7}
          value={code}
          onChange={(e) => setCode(e.target.value)}
        />
      </span>
      {error && <p className="tk-gate-error" role="alert">{t('auth.mfa.invalid')}</p>}
      <div>
        <Button type="submit" disabled={busy}>{t('auth.mfa.submit')}</Button>{' '}
        <Button variant="ghost" onClick={() => void auth.signOut().catch(() => {})}>{t('common.cancel')}</Button>
      </div>
    </form>
  );
}
