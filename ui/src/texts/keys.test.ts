import { describe, expect, it } from 'vitest';
import de from './de.json';
import en from './en.json';
import { TextCatalogue, type TextTree } from './catalogue';
import { VIEWS } from '../shell/views';

function leaves(tree: TextTree, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([k, v]) => (typeof v === 'string' ? [prefix + k] : leaves(v, `${prefix}${k}.`)));
}

// Every value that can reach a key built from data, per key family.
const built: Record<string, readonly string[]> = {
  'nav.<>': VIEWS,
  'auth.error.<>': ['expired', 'invalid_code', 'network', 'rate_limited', 'unknown'],
  'tasks.list.<>': ['today', 'week', 'later', 'auto', 'done'],
  'tasks.empty.<>': ['today', 'week', 'later', 'auto', 'done'],
  'tasks.priority.<>': ['0', '1', '2', '3'],
  'tasks.detail.statusValue.<>': ['todo', 'doing', 'done'],
  'tasks.history.actor.<>': ['user', 'ai', 'agent', 'system', 'meeting'],
  'tasks.repeat.<>': ['none', 'daily', 'weekdays', 'weekly', 'monthly', 'custom'],
  'tasks.matrix.quadrant.<>.title': ['do', 'schedule', 'delegate', 'eliminate'],
  'tasks.matrix.quadrant.<>.description': ['do', 'schedule', 'delegate', 'eliminate'],
  'projects.status.<>': ['critical', 'at_risk', 'on_track'],
  'projects.template.<>.name': ['empty', 'client', 'launch'],
  'projects.detail.group.<>': ['todo', 'doing', 'done'],
  'projects.overview.column.<>': ['todo', 'doing', 'done'],
  'sharing.role.<>': ['owner', 'editor', 'viewer'],
  'sharing.invite.error.<>': ['forbidden', 'already_member', 'rate_limited', 'mail_not_configured', 'mail_failed', 'invalid_request', 'offline', 'server_error'],
  'notifications.acceptError.<>': ['used', 'expired', 'invalid', 'offline', 'server_error'],
  'command.group.<>': ['list', 'project', 'task', 'actions'],
  'command.hint.<>': ['list', 'project', 'task', 'done', 'archived'],
  'command.ai.<>': ['offline', 'limit', 'error', 'empty'],
  'settings.hotkeys.<>': ['panel', 'capture', 'command'],
  'settings.hotkeys.problem.<>': ['invalid', 'needsModifier', 'reserved', 'duplicate', 'conflict'],
  'settings.languages.<>': ['de', 'en'],
  'settings.dock.sides.<>': ['left', 'right'],
  'voice.<>': ['idle', 'starting', 'listening', 'stopping'],
  'voice.inserted.<>': ['enter', 'ctrlEnter'],
  'voice.error.<>': ['privacy', 'microphone', 'no_microphone', 'language', 'network', 'no_speech', 'unsupported', 'unknown'],
  'onboarding.<>.title': ['language', 'tour', 'privacy', 'task'],
  'onboarding.<>.text': ['language', 'tour', 'privacy', 'task'],
  'offline.pending_<>': ['one', 'other'],
  'sync.rejected_<>': ['one', 'other'],
  'settings.account.signOutConfirm.text_<>': ['one', 'other'],
  'game.names.<>': ['task-snake', 'inbox-breakout'],
  'game.intro.<>': ['task-snake', 'inbox-breakout'],
  'game.footer.scoredLeft_<>': ['one', 'other'],
  'game.locked.title_<>': ['one', 'other'],
};

// Keys the screens name directly.
const named = [
  'common.undo', 'common.close', 'common.cancel', 'common.loading', 'dock.label', 'dock.expand', 'dock.move', 'dock.soon',
  'dock.gameUnlocked', 'dock.collapse', 'panel.settings', 'panel.focusMode', 'panel.focusModeOff', 'panel.placeholder',
  'auth.welcomeTitle', 'auth.title', 'auth.restoring', 'auth.offline', 'auth.waiting', 'auth.reopen', 'auth.mfa.intro',
  'auth.mfa.submit', 'auth.mfa.invalid', 'auth.welcome', 'auth.intro', 'auth.signIn', 'auth.hint', 'auth.quit',
  'onboarding.title', 'capture.title', 'capture.loading', 'offline.hint', 'offline.unavailable', 'tasks.toast.undone',
  'notifications.accepted', 'sync.localDbUnreadable', 'settings.account.signOutConfirm.title',
  'settings.account.signOutConfirm.confirm', 'settings.account.signOut',
];

const expanded = [...Object.entries(built).flatMap(([pattern, values]) => values.map((v) => pattern.replace('<>', v))), ...named];

describe('catalogue coverage', () => {
  it.each(['de', 'en'] as const)('every key built from data or named by a screen has a %s text', (lang) => {
    const c = new TextCatalogue(lang);
    expect(expanded.filter((k) => !c.has(k, lang))).toEqual([]);
  });

  it('German and English hold the same keys, none of them empty', () => {
    const dk = leaves(de as TextTree).sort();
    const ek = leaves(en as TextTree).sort();
    expect(ek).toEqual(dk);
    const c = new TextCatalogue('de');
    const empty = dk.filter((k) => c.t(k) === k);
    expect(empty).toEqual([]);
  });

  it('placeholders agree between the languages', () => {
    const de_ = new TextCatalogue('de');
    const en_ = new TextCatalogue('en');
    const names = (s: string) => [...s.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
    const differing = leaves(de as TextTree).filter((k) => JSON.stringify(names(de_.t(k))) !== JSON.stringify(names(en_.t(k))));
    expect(differing).toEqual([]);
  });

  it('the tray group is exactly what the host menu shows', () => {
    expect(de.tray).toEqual({
      tooltip: 'Tovira', open: 'Öffnen', capture: 'Quick Capture', pause: 'Pausieren', pauseHour: '1 Stunde',
      pauseTomorrow: 'Bis morgen', resume: 'Fortsetzen', settings: 'Einstellungen', quit: 'Beenden',
    });
    expect(en.tray).toEqual({
      tooltip: 'Tovira', open: 'Open', capture: 'Quick capture', pause: 'Pause', pauseHour: '1 hour',
      pauseTomorrow: 'Until tomorrow', resume: 'Resume', settings: 'Settings', quit: 'Quit',
    });
  });
});
