/** Account services: the shared request helper and its errors, the auth
 *  session, the host wiring and the account-level requests. */
export * from './request';
export { AuthApi, AuthError, mapAuthError, parseTokenAnswer, assuranceLevel, type AuthErrorCode, type SessionRecord, type Factor, type Enrolment } from './authApi';
export { AuthSession, parseCallback, CALLBACK_URL, REFRESH_LEAD_MS, AUTH_RETRY_MS, type AuthState, type AuthSessionOptions } from './session';
export { HostTokenStore, MemoryTokenStore, type TokenStore, type Invoke } from './tokenStore';
export { createAuthSession, callbackEvents, type HostAccess, type AccountConfig } from './hostAccount';
export { AccountApi, MfaSetup, exportFile, qrImage, parseAttribution, claimAttribution, type Attribution, type DeletionAnswer, type PendingDeletion } from './accountApi';
export { makeProofKey, challengeFor } from './pkce';
