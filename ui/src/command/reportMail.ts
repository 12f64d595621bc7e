/** The "report a problem with the proposal" mail: a mailto address with
 *  subject and body, line breaks as CRLF and both percent-encoded. */

const crlf = (text: string) => text.replace(/\r\n|\r|\n/g, '\r\n');

export function reportMailUrl(address: string, subject: string, body: string): string {
  return `mailto:${address}?subject=${encodeURIComponent(crlf(subject))}&body=${encodeURIComponent(crlf(body))}`;
}
