/** What the DataController needs of the auth session it follows. */
export interface SessionSource {
  getState(): { readonly status: string };
  /** True after the user signed out on purpose: the local data is wiped.
   *  A session that ended any other way (a refused refresh, a second factor
   *  needed, no connection) keeps the local data for the same user; absent
   *  means never. */
  signedOutByUser?(): boolean;
  subscribe(listener: () => void): () => void;
  /** The user id while signed in, else null. */
  userId(): string | null;
  /** The current access token, or null. */
  accessToken(): string | null;
}
