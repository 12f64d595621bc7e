import { describe, expect, it } from 'vitest';
import { client, project } from '../testing/fixtures';
import { matchScore, resolveProjectToken, suggestProjects } from './projectTokens';

describe('match scoring', () => {
  it.each([
    // label, query, score
    ['Website', 'website', 30 + 100 + (10 - 0.7)],
    ['Website', 'web', 30 + 40 + (10 - 0.7)],
    ['Neue Website', 'web', 20 + (10 - 1.2)],
    ['Webseite neu', 'neu', 20 + (10 - 1.2)],
    ['Steuerberatung', 'berat', 10 + (10 - 1.4)],
    ['Neue Website', 'web neu', 20 + 30 + (10 - 1.2)],
    ['Neue Website', 'web alt', 0],
    ['Ä-Bau', 'bau', 20 + (10 - 0.5)],
    ['x'.repeat(120), 'x', 30 + 40 + 0],
    ['Website', '', 0],
  ])('%j / %j', (label, query, score) => {
    expect(matchScore(label, query)).toBeCloseTo(score, 10);
  });
});

describe('project suggestions', () => {
  const acme = client({ name: 'Acme Steuer' });
  const web = project({ name: 'Website' });
  const neu = project({ name: 'Neue Website' });
  const arch = project({ name: 'Webarchiv', archived_at: '2026-01-01T00:00:00Z' });
  const ps = project({ name: 'Plan', client_id: acme.id });
  const all = [arch, neu, ps, web];

  it('lists the first 8 active projects for an empty query, with their area', () => {
    const many = Array.from({ length: 10 }, (_, i) => project({ name: `P${i}` }));
    expect(suggestProjects('', many, [])).toHaveLength(8);
    expect(suggestProjects('', all, [acme]).map((s) => [s.project.name, s.area])).toEqual([
      ['Neue Website', null],
      ['Website', null],
      ['Plan', 'Acme Steuer'],
    ].sort((a, b) => all.findIndex((p) => p.name === a[0]) - all.findIndex((p) => p.name === b[0])));
  });

  it('orders by score, counts half the area score, drops zeros and archived projects', () => {
    expect(suggestProjects('web', all, [acme]).map((s) => s.project.name)).toEqual(['Website', 'Neue Website']);
    // "steuer" only matches the area: 30+40+… halved.
    expect(suggestProjects('steuer', all, [acme]).map((s) => s.project.name)).toEqual(['Plan']);
    expect(suggestProjects('zzz', all, [acme])).toEqual([]);
  });

  it('keeps the given order for equal scores and cuts to 8', () => {
    const same = Array.from({ length: 9 }, (_, i) => project({ name: `Alpha ${i}` }));
    expect(suggestProjects('alpha', same, []).map((s) => s.project.name)).toEqual(same.slice(0, 8).map((p) => p.name));
  });
});

describe('project resolution', () => {
  const WEB = project({ name: 'WEB' });
  it.each([
    ['Web', [WEB], 'WEB'],
    ['wéb', [WEB], 'WEB'],
    ['We', [WEB], null],
    ['Web', [WEB, project({ name: 'web' })], null],
    ['Web', [project({ name: 'Web', archived_at: '2026-01-01T00:00:00Z' })], null],
    ['Web', [project({ name: 'Web', archived_at: '2026-01-01T00:00:00Z' }), WEB], 'WEB'],
  ] as const)('%j', (q, projects, name) => {
    expect(resolveProjectToken(q, projects)?.name ?? null).toBe(name);
  });
});
