/** The two-language text catalogue: lookup by dotted key with German
 * fallback, `{{name}}` placeholders and `_one`/`_other` plurals.
 *
 * Contract: `t` never returns an empty text for an unknown key — a key that
 * neither language holds comes back as the key itself. Values are inserted
 * as plain text; nothing is interpreted as markup (React escapes on render). */
import deTexts from './de.json';
import enTexts from './en.json';

export type Language = 'de' | 'en';
export type TextTree = { [key: string]: string | TextTree };
export type TextValues = Record<string, string | number>;

export const LANGUAGES: readonly Language[] = ['de', 'en'];

/** Maps any language tag ("de-AT", "EN_gb", "fr") to a catalogue language:
 * the part before the first "-" or "_", lower-cased; only "de" and "en" are
 * kept, everything else becomes "de". */
export function normaliseLanguage(tag: unknown): Language {
  if (typeof tag !== 'string') return 'de';
  const base = tag.toLowerCase().split(/[-_]/, 1)[0];
  return base === 'en' ? 'en' : 'de';
}

function resolve(tree: TextTree | undefined, key: string): string | undefined {
  let node: string | TextTree | undefined = tree;
  for (const part of key.split('.')) {
    if (node === undefined || typeof node === 'string') return undefined;
    node = Object.prototype.hasOwnProperty.call(node, part) ? node[part] : undefined;
  }
  return typeof node === 'string' ? node : undefined;
}

function fill(text: string, values: TextValues | undefined): string {
  if (!values) return text;
  return text.replace(/\{\{\s*([\w.]+)\s*\}\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** Both languages' trees plus the current language, with change listeners. */
export class TextCatalogue {
  private readonly trees: Record<Language, TextTree>;
  private current: Language;
  private readonly listeners = new Set<() => void>();

  constructor(language: Language = 'de', trees: Record<Language, TextTree> = { de: deTexts, en: enTexts }) {
    this.trees = { de: structuredClone(trees.de), en: structuredClone(trees.en) };
    this.current = language;
  }

  get language(): Language {
    return this.current;
  }

  /** Switches the language (normalised) and notifies subscribers when it changed. */
  setLanguage(tag: unknown): void {
    const next = normaliseLanguage(tag);
    if (next === this.current) return;
    this.current = next;
    for (const l of [...this.listeners]) l();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Whether `key` has a text of its own in `language` (no fallback). */
  has(key: string, language: Language): boolean {
    return resolve(this.trees[language], key) !== undefined;
  }

  /** Adds texts that a lazily loaded view ships (notes): only keys that are
   * not already present are taken, so the main catalogue wins. */
  addMissing(language: Language, tree: TextTree): void {
    const merge = (target: TextTree, source: TextTree) => {
      for (const [k, v] of Object.entries(source)) {
        const existing = target[k];
        if (typeof v === 'string') {
          if (existing === undefined) target[k] = v;
        } else if (existing === undefined) {
          target[k] = structuredClone(v);
        } else if (typeof existing !== 'string') {
          merge(existing, v);
        }
      }
    };
    merge(this.trees[language], tree);
    for (const l of [...this.listeners]) l();
  }

  /** Text of `key` in the current language (German fallback, then the key).
   * A numeric `count` picks `key_one` (exactly 1) or `key_other` when the
   * catalogue has plural forms for the key. */
  t = (key: string, values?: TextValues): string => {
    const lang = this.current;
    const lookup = (k: string) => resolve(this.trees[lang], k) ?? (lang === 'de' ? undefined : resolve(this.trees.de, k));
    let text: string | undefined;
    const count = values?.count;
    if (typeof count === 'number') {
      text = lookup(`${key}_${count === 1 ? 'one' : 'other'}`);
    }
    text ??= lookup(key);
    if (text === undefined || text === '') return key;
    return fill(text, values);
  };
}
