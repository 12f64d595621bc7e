/** Text normalisation for every kind of matching (tokens, project search,
 *  command bar): accents dropped, lower case, "ß" as "ss", whitespace runs
 *  collapsed to one space, trimmed. */
export function normaliseText(text: string): string {
  return text
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase()
    .replace(/ß/g, 'ss')
    .replace(/\s+/g, ' ')
    .trim();
}

/** The form date words are compared in: normalised, with all spaces removed,
 *  so "nächste woche" matches "nachste woche". */
export function normaliseDateWord(text: string): string {
  return normaliseText(text).replace(/ /g, '');
}
