/** The status-page panel of a project: the active read-only link with copy,
 *  open and revoke, or the button that creates one (valid 14 days). */
import { Copy, ExternalLink, Link2Off } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { activeLink, statusPageUrl, type ShareLink } from '../../core/sharing/model';
import { linkActionErrorKey } from '../../core/sharing/messages';
import { Button } from '../../kit/Button';
import { IconButton } from '../../kit/IconButton';
import { Input } from '../../kit/Input';
import { useTasksEnv } from '../../tasks/env';
import { mediumDate, useSharing } from './SharingEnv';
import './sharing.css';

export interface StatusPagePanelProps {
  readonly projectId: string;
  readonly online: boolean;
}

type Feedback = { tone: 'status' | 'alert'; text: string } | null;

export function StatusPagePanel({ projectId, online }: StatusPagePanelProps) {
  const sharing = useSharing();
  const { t, lang, now } = useTasksEnv();
  const [links, setLinks] = useState<readonly ShareLink[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [feedback, setFeedback] = useState<Feedback>(null);

  const load = useCallback(async () => {
    if (!sharing) return;
    const l = await sharing.shareLinks(projectId);
    if (l) setLinks(l);
  }, [sharing, projectId]);

  useEffect(() => {
    setLinks(null);
    setFeedback(null);
    void load();
  }, [load]);

  if (!sharing) return null;
  const link = activeLink(links, now());
  const url = link ? statusPageUrl(sharing.siteUrl, lang, link.token) : '';

  const act = async (action: string, input: unknown, success: string) => {
    setBusy(true);
    const outcome = await sharing.runOnline(action, input);
    setBusy(false);
    setFeedback(outcome.ok ? { tone: 'status', text: success } : { tone: 'alert', text: t(linkActionErrorKey(outcome)) });
    await load();
  };

  return (
    <section className="tk-sharing tk-status-page" aria-labelledby={`status-${projectId}`}>
      <h3 id={`status-${projectId}`} className="tk-sharing-head">
        {t('sharing.status.title')}
      </h3>
      <p className="tk-sharing-lead">{t('sharing.status.lead')}</p>
      {!online && <p className="tk-sharing-note">{t('sharing.offline')}</p>}
      {link ? (
        <div className="tk-status-link">
          <label className="tk-field">
            <span className="tk-field-label">{t('sharing.status.link')}</span>
            <Input readOnly value={url} onFocus={(e) => e.currentTarget.select()} />
          </label>
          <div className="tk-status-actions">
            <IconButton
              size="sm"
              icon={Copy}
              label={t('sharing.status.copy')}
              onClick={() =>
                void sharing.copy(url).then(
                  () => setFeedback({ tone: 'status', text: t('sharing.status.copied') }),
                  () => setFeedback({ tone: 'alert', text: t('sharing.invite.error.server_error') }),
                )
              }
            />
            <IconButton size="sm" icon={ExternalLink} label={t('sharing.status.open')} onClick={() => sharing.openUrl(url)} />
            <IconButton
              size="sm"
              icon={Link2Off}
              label={t('sharing.status.revoke')}
              disabled={!online || busy}
              onClick={() => void act('share.revoke', { id: link.id }, t('sharing.status.revoked'))}
            />
          </div>
          <p className="tk-sharing-meta">{t('sharing.status.validUntil', { date: mediumDate(link.expires_at, lang) })}</p>
        </div>
      ) : (
        <Button variant="secondary" disabled={!online || busy} onClick={() => void act('share.create', { project_id: projectId }, t('sharing.status.created'))}>
          {t('sharing.status.create')}
        </Button>
      )}
      {feedback && (
        <p className="tk-sharing-feedback" role={feedback.tone} data-tone={feedback.tone}>
          {feedback.text}
        </p>
      )}
    </section>
  );
}
