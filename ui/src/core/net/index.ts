/** The network half of the data core: backend clients, push and online
 *  actions (NetSyncEngine), pull/reconcile/full sync, the realtime feed and
 *  the DataController with reload and its triggers (NetDataController). */
export * from './api';
export * from './backoff';
export { NetSyncEngine, type NetSyncEngineOptions, type OnlineResult, type Rejection } from './netSyncEngine';
export { pullAll, reconcile, fullSync, SupersededError } from './pull';
export {
  RealtimeFeed,
  startRealtime,
  realtimeUrl,
  joinPayload,
  bindingsMatch,
  REALTIME_TABLES,
  type FeedHandle,
  type RealtimeOptions,
  type WebSocketFactory,
  type WebSocketLike,
} from './realtime';
export {
  NetDataController,
  type NetDataControllerOptions,
  type OnlineOutcome,
  type ServerFetchers,
  type ConnectivityEvents,
  type FeedStarter,
  type RefusedChange,
  type RejectionListener,
} from './netDataController';
