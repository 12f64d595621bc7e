/** What the list rules need to know about "now": the signed-in user, the
 *  profile's today and time zone. Built once per render from the view state. */
export interface ListContext {
  readonly userId: string;
  /** The profile's today, "YYYY-MM-DD". */
  readonly today: string;
  readonly timeZone: string;
}
