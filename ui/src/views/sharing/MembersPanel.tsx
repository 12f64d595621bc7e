/** The members panel of a project or area: members with roles, open
 *  invitations and the invitation form. Only the owner manages; every change
 *  goes to the server at once and the lists are read again after it. */
import { Trash2, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { initial, isValidInviteEmail, ownRole, rowManaged, sortMembers, EMAIL_MAX, type Invitation, type Member, type Target } from '../../core/sharing/model';
import { inviteErrorKey, memberActionErrorKey } from '../../core/sharing/messages';
import { Button } from '../../kit/Button';
import { IconButton } from '../../kit/IconButton';
import { Input } from '../../kit/Input';
import { SelectBox } from '../../kit/SelectBox';
import { useTasksEnv } from '../../tasks/env';
import { mediumDate, useSharing } from './SharingEnv';
import './sharing.css';

export interface MembersPanelProps {
  readonly target: Target;
  readonly userId: string;
  readonly online: boolean;
  /** Told the user's own role whenever the member list is loaded. */
  readonly onOwnRole?: (role: string | null) => void;
}

type Feedback = { tone: 'status' | 'alert'; text: string } | null;

export function MembersPanel({ target, userId, online, onOwnRole }: MembersPanelProps) {
  const sharing = useSharing();
  const { t, lang } = useTasksEnv();
  const [members, setMembers] = useState<readonly Member[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [invites, setInvites] = useState<readonly Invitation[]>([]);
  const [busy, setBusy] = useState(false);
  const [sending, setSending] = useState(false);
  const [feedback, setFeedback] = useState<Feedback>(null);
  const [email, setEmail] = useState('');
  const [role, setRole] = useState<'editor' | 'viewer'>('editor');
  const [confirming, setConfirming] = useState<string | null>(null);
  const key = 'project_id' in target ? `p:${target.project_id}` : `c:${target.client_id}`;
  const targetRef = useRef(target);
  targetRef.current = target;
  const roleCb = useRef(onOwnRole);
  roleCb.current = onOwnRole;

  const load = useCallback(async () => {
    if (!sharing) return;
    const t0 = targetRef.current;
    const [m, i] = await Promise.all([sharing.shareMembers(t0), sharing.shareInvites(t0)]);
    if (m) {
      setMembers(sortMembers(m, lang));
      setFailed(false);
      roleCb.current?.(ownRole(m, userId));
    } else setFailed(true);
    if (i) setInvites(i);
  }, [sharing, lang, userId]);

  useEffect(() => {
    setMembers(null);
    setInvites([]);
    setFeedback(null);
    void load();
  }, [key, load]);

  if (!sharing) return null;
  const mine = ownRole(members, userId);
  const owner = mine === 'owner';
  const roleName = (r: string) => t(`sharing.role.${r === 'owner' || r === 'editor' ? r : 'viewer'}`);
  const shown = (m: Member) => m.name || t('sharing.members.noName');

  const act = async (action: string, input: Record<string, unknown>, success: string) => {
    setBusy(true);
    const outcome = await sharing.runOnline(action, { ...targetFields(target, action), ...input });
    setBusy(false);
    setFeedback(outcome.ok ? { tone: 'status', text: success } : { tone: 'alert', text: t(memberActionErrorKey(outcome)) });
    if (outcome.ok) await load();
  };

  const submit = async () => {
    const address = email.trim();
    if (!isValidInviteEmail(address)) {
      setFeedback({ tone: 'alert', text: t('sharing.form.invalidEmail') });
      return;
    }
    setSending(true);
    const outcome = await sharing.invite({ ...target, email: address, role, locale: lang });
    setSending(false);
    if (outcome.ok) {
      setEmail('');
      setFeedback({ tone: 'status', text: t('sharing.form.sent', { email: address.toLowerCase() }) });
      await load();
    } else setFeedback({ tone: 'alert', text: t(inviteErrorKey(outcome.code)) });
  };

  const roleOptions = [
    { value: 'editor' as const, label: roleName('editor') },
    { value: 'viewer' as const, label: roleName('viewer') },
  ];

  return (
    <section className="tk-sharing tk-members" aria-labelledby={`members-${key}`}>
      <h3 id={`members-${key}`} className="tk-sharing-head">
        {t('sharing.members.title')}
      </h3>
      {!online && <p className="tk-sharing-note">{t('sharing.offline')}</p>}
      {failed && (
        <div className="tk-sharing-error" role="alert">
          <span>{t('sharing.members.loadError')}</span>
          <Button variant="secondary" size="sm" onClick={() => void load()}>
            {t('sharing.members.reload')}
          </Button>
        </div>
      )}
      {members && (
        <ul className="tk-member-list">
          {members.map((m) => {
            const managed = rowManaged(mine, userId, m);
            const label = m.userId === userId ? t('sharing.members.you', { name: shown(m) }) : shown(m);
            return (
              <li key={m.userId} className="tk-member">
                <span className="tk-avatar" aria-hidden="true">
                  {initial(m.name)}
                </span>
                <span className="tk-member-name">{label}</span>
                {managed ? (
                  confirming === m.userId ? (
                    <span className="tk-member-confirm" role="group">
                      <span>{t('sharing.members.removeConfirm', { name: shown(m) })}</span>
                      <Button
                        size="sm"
                        disabled={!online || busy}
                        onClick={() => {
                          setConfirming(null);
                          void act('member.remove', { user_id: m.userId }, t('sharing.members.removed', { name: shown(m) }));
                        }}
                      >
                        {t('sharing.members.removeYes')}
                      </Button>
                      <Button size="sm" variant="ghost" onClick={() => setConfirming(null)}>
                        {t('sharing.members.cancel')}
                      </Button>
                    </span>
                  ) : (
                    <>
                      <SelectBox
                        label={t('sharing.members.roleOf', { name: shown(m) })}
                        value={m.role === 'viewer' ? 'viewer' : 'editor'}
                        options={roleOptions}
                        disabled={!online || busy}
                        onChange={(r) =>
                          void act('member.set_role', { user_id: m.userId, role: r, previous_role: m.role }, t('sharing.members.roleChanged', { name: shown(m), role: roleName(r) }))
                        }
                      />
                      <IconButton
                        size="sm"
                        icon={Trash2}
                        label={t('sharing.members.remove', { name: shown(m) })}
                        disabled={!online || busy}
                        onClick={() => setConfirming(m.userId)}
                      />
                    </>
                  )
                ) : (
                  <span className="tk-member-role">{roleName(m.role)}</span>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {owner && invites.length > 0 && (
        <>
          <h4 className="tk-sharing-subhead">{t('sharing.invites.title')}</h4>
          <ul className="tk-invite-list">
            {invites.map((i) => (
              <li key={i.id} className="tk-invite">
                <span className="tk-invite-email">{i.email}</span>
                <span className="tk-invite-meta">{t('sharing.invites.meta', { role: roleName(i.role), date: mediumDate(i.expires_at, lang) })}</span>
                <IconButton
                  size="sm"
                  icon={X}
                  label={t('sharing.invites.cancel', { email: i.email })}
                  disabled={!online || busy}
                  onClick={() => void act('invite.cancel', { id: i.id }, t('sharing.invites.canceled', { email: i.email }))}
                />
              </li>
            ))}
          </ul>
        </>
      )}
      {members &&
        (owner ? (
          <form
            className="tk-invite-form"
            onSubmit={(e) => {
              e.preventDefault();
              void submit();
            }}
          >
            <label className="tk-field">
              <span className="tk-field-label">{t('sharing.form.email')}</span>
              <Input type="email" value={email} maxLength={EMAIL_MAX} placeholder={t('sharing.form.placeholder')} onChange={(e) => setEmail(e.target.value)} />
            </label>
            <SelectBox label={t('sharing.form.role')} value={role} options={roleOptions} onChange={setRole} />
            <Button type="submit" disabled={!online || sending || email.trim() === ''}>
              {sending ? t('sharing.form.sending') : t('sharing.form.submit')}
            </Button>
          </form>
        ) : (
          <p className="tk-sharing-note">{t('sharing.members.ownerOnly')}</p>
        ))}
      {feedback && (
        <p className="tk-sharing-feedback" role={feedback.tone} data-tone={feedback.tone}>
          {feedback.text}
        </p>
      )}
    </section>
  );
}

/** The target fields an online action takes (the invitation's own id is enough to withdraw it). */
function targetFields(target: Target, action: string): Record<string, string> {
  if (action === 'invite.cancel') return {};
  return 'project_id' in target ? { project_id: target.project_id } : { client_id: target.client_id };
}
