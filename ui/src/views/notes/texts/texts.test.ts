import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { TextCatalogue, type TextTree } from '../../../texts/catalogue';
import de from './de.json';
import en from './en.json';

function leaves(tree: TextTree, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([k, v]) => (typeof v === 'string' ? [prefix + k] : leaves(v, `${prefix}${k}.`)));
}

/** The "notes." keys the view's sources name literally. */
function namedKeys(): string[] {
  const dir = path.resolve(__dirname, '..');
  const files = readdirSync(dir).filter((f) => /\.tsx?$/.test(f) && !f.includes('.test.'));
  const keys = new Set<string>();
  for (const f of files) for (const m of readFileSync(path.join(dir, f), 'utf8').matchAll(/'(notes\.[\w.]+)'/g)) keys.add(m[1]!);
  return [...keys];
}

describe('notes texts', () => {
  it('ship the same keys in both languages', () => {
    expect(leaves(en as TextTree).sort()).toEqual(leaves(de as TextTree).sort());
  });

  it.each(['de', 'en'] as const)('cover every key the view names, in %s, once added to the catalogue', (lang) => {
    const c = new TextCatalogue(lang);
    c.addMissing('de', de as TextTree);
    c.addMissing('en', en as TextTree);
    const keys = namedKeys();
    expect(keys.length).toBeGreaterThan(40);
    expect(keys.filter((k) => !c.has(k, lang) && !c.has(`${k}_one`, lang))).toEqual([]);
  });
});
