/** Below the game: playing with a team. Without a team, forming one or
 *  joining by invitation; with one, the week's leaderboard, the team goal,
 *  the invitation link and leaving (not for a team formed by mail domain). */
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Button } from '../../kit/Button';
import { Input } from '../../kit/Input';
import { useTexts } from '../../texts/TextProvider';
import type { GameOps } from './ops';
import { GAME_TEXT_UNAVAILABLE, type GameTeam } from './logic/answers';
import { teamInviteLink } from './logic/links';
import { canLeave, canSubmitTeamForm, goalFigures, INVITE_MAX, leaderboardRows, TEAM_NAME_MAX } from './logic/team';

export interface TeamSectionProps {
  readonly team: GameTeam | null;
  readonly userId: string;
  readonly siteUrl: string;
  readonly ops: Pick<GameOps, 'createTeam' | 'joinTeam' | 'leaveTeam'>;
  readonly reload: () => void;
  readonly copy: (text: string) => Promise<void>;
}

type Form = 'create' | 'join';
type Note = { readonly tone: 'success' | 'danger'; readonly key: string };

export function TeamSection({ team, userId, siteUrl, ops, reload, copy }: TeamSectionProps) {
  const { t, language } = useTexts();
  const [form, setForm] = useState<Form | null>(null);
  const [value, setValue] = useState('');
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<Note | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const open = (f: Form) => {
    setForm((cur) => (cur === f ? null : f));
    setValue('');
    setNote(null);
  };

  const run = (request: Promise<unknown>, onDone: (answer: unknown) => void) => {
    setBusy(true);
    setNote(null);
    request.then(
      (answer) => {
        if (!alive.current) return;
        setBusy(false);
        onDone(answer);
      },
      () => {
        if (!alive.current) return;
        setBusy(false);
        setNote({ tone: 'danger', key: GAME_TEXT_UNAVAILABLE });
      },
    );
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!form || !canSubmitTeamForm(value, form === 'create' ? TEAM_NAME_MAX : INVITE_MAX, busy)) return;
    const text = value.trim();
    if (form === 'create') {
      run(ops.createTeam(text), () => {
        setForm(null);
        reload();
      });
    } else {
      run(ops.joinTeam(text), (answer) => {
        if (answer === null) {
          setNote({ tone: 'danger', key: 'game.team.invalidInvite' });
          return;
        }
        setForm(null);
        reload();
      });
    }
  };

  if (!team) {
    const max = form === 'create' ? TEAM_NAME_MAX : INVITE_MAX;
    return (
      <section className="tk-game-team" data-testid="game-team" aria-labelledby="tk-game-team-title">
        <h2 id="tk-game-team-title">{t('game.team.title')}</h2>
        <p className="tk-game-muted">{t('game.team.intro')}</p>
        <div className="tk-game-team-actions">
          <Button variant={form === 'create' ? 'primary' : 'secondary'} size="sm" aria-expanded={form === 'create'} onClick={() => open('create')}>
            {t('game.team.create')}
          </Button>
          <Button variant={form === 'join' ? 'primary' : 'secondary'} size="sm" aria-expanded={form === 'join'} onClick={() => open('join')}>
            {t('game.team.join')}
          </Button>
        </div>
        {form && (
          <form className="tk-game-team-form" onSubmit={submit} data-form={form}>
            <Input
              aria-label={t(form === 'create' ? 'game.team.name' : 'game.team.invite')}
              placeholder={t(form === 'create' ? 'game.team.name' : 'game.team.invite')}
              maxLength={max}
              value={value}
              autoFocus
              onChange={(e) => setValue(e.target.value)}
            />
            <Button type="submit" size="sm" disabled={!canSubmitTeamForm(value, max, busy)}>
              {t(form === 'create' ? 'game.team.create' : 'game.team.join')}
            </Button>
          </form>
        )}
        {note && <TeamNote note={note} />}
      </section>
    );
  }

  const rows = leaderboardRows(team, userId);
  const goal = goalFigures(team);
  const invite = teamInviteLink(siteUrl, language, team.invite_token);
  return (
    <section className="tk-game-team" data-testid="game-team" aria-labelledby="tk-game-team-title">
      <header className="tk-game-team-head">
        <h2 id="tk-game-team-title">{t('game.team.leaderboard')}</h2>
        <span>{team.name}</span>
      </header>
      {rows.length === 0 ? (
        <p className="tk-game-muted">{t('game.team.empty')}</p>
      ) : (
        <ol className="tk-game-leaderboard">
          {rows.map((r) => (
            <li key={r.userId} data-you={r.you ? 'true' : undefined}>
              <span className="tk-game-rank">{r.rank}</span>
              <span className="tk-game-player">{r.you ? t('game.team.you') : (r.name ?? '–')}</span>
              <span className="tk-game-score">{r.score}</span>
            </li>
          ))}
        </ol>
      )}
      <div className="tk-game-goal">
        <div className="tk-game-goal-head">
          <h3>{t('game.team.goal')}</h3>
          <span>{t('game.team.goalProgress', { progress: goal.progress, goal: goal.goal })}</span>
        </div>
        <div className="tk-game-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={goal.percent} aria-label={t('game.team.goal')}>
          <span style={{ width: `${goal.percent}%` }} />
        </div>
        {goal.reached && <p className="tk-game-goal-reached">{t('game.team.goalReached')}</p>}
      </div>
      <div className="tk-game-team-actions">
        {invite && (
          <Button
            variant="secondary"
            size="sm"
            onClick={() =>
              void copy(invite).then(
                () => alive.current && setNote({ tone: 'success', key: 'game.team.inviteCopied' }),
                () => undefined,
              )
            }
          >
            {t('game.team.copyInvite')}
          </Button>
        )}
        {canLeave(team) && (
          <Button variant="ghost" size="sm" disabled={busy} onClick={() => run(ops.leaveTeam(), () => reload())}>
            {t('game.team.leave')}
          </Button>
        )}
      </div>
      {note && <TeamNote note={note} />}
    </section>
  );
}

function TeamNote({ note }: { note: Note }) {
  const { t } = useTexts();
  return (
    <p className="tk-game-note" data-tone={note.tone} role={note.tone === 'danger' ? 'alert' : 'status'}>
      {t(note.key)}
    </p>
  );
}
