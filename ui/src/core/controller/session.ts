/** What the DataController needs of the auth session it follows. */
export interface SessionSource {
  /** `status` "signedOut" means signed out on purpose (local data is wiped);
   *  other states without a user (offline, mfa) keep the local data. */
  getState(): { readonly status: string };
  subscribe(listener: () => void): () => void;
  /** The user id while signed in, else null. */
  userId(): string | null;
  /** The current access token, or null. */
  accessToken(): string | null;
}
