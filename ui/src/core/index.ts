/**
 * Data core of the UI: plain TypeScript, no React, no DOM; runs under Node.
 *
 * Public API (what views and scripts use):
 *
 * - Entities: row types (`Task`, `Project`, `Client`, `Milestone`, `TaskList`,
 *   `TimeEntry`, `Note`, `Profile`), normalisers (`normaliseTask` … and
 *   `normaliseProfile`, which drop invalid/deleted rows and unknown fields),
 *   settings readers (`cleanSettings`, `resolveSettings`), predicates
 *   (`isOpen`, `archivedCollection`, `isMine`, `isOpenTask`, `isOverdue`,
 *   `todayIn`, `runningTimers`, `trackedMs`, `compareMembers`, `sortMembers`).
 * - Clock and ids: `HybridClock` (tick/receive), `isHlc`, `uuidv7`, `uuidv5`,
 *   `recurrenceInstanceId`, `googleTasklistId`, `newNodeId`, `isUuid`.
 * - Sort keys: `keyBetween`, `keysAfter`, `maxKey`, `isValidKey`, `FIRST_KEY`.
 * - Mutations: `buildMutation`, `applyOperation`, types `Mutation`, `Operation`.
 * - Catalogue: `catalogue`, `actionNames`, `getAction`, `isOnlineAction`,
 *   `hasAction`; assistant proposals `runProposals`, `undoBatch`.
 * - Recurrence: `parseRule`, `canonicalRule`, `presetRule`, `classifyRule`,
 *   `nextDueDate`, `nextInstance`, `PRESETS`.
 * - Replica: `ReplicaStore`, `SyncEngine`, `LocalDb`, `HostLocalDb` (over the
 *   host's `local_db_*` commands; give it the bridge's invoke), `MemoryLocalDb`.
 * - Controller: `DataController` (getState/subscribe, dispatch, undo,
 *   undoLast, updateProfile, updateSetting, onAction, confirmProposals,
 *   undoProposals), `ViewState`, `ReadyState`, `SessionSource`.
 * - Errors: `ActionInputError` (with `issues`) and the `CoreError` family.
 *
 * Everything with time takes an injectable `now()`; timers take a `Scheduler`.
 * Seams for the network half: `SyncEngine.requestPush/acknowledge/
 * prepareOnline/queueWrite/saveCursor/trackPendingRows/trackAcknowledged`, `DataController.reload/setServerData/setOnline`
 * and the `createEngine` option.
 */
export * from './errors';
export * from './entities/types';
export * from './entities/normalise';
export { cleanSettings, resolveSettings, normaliseProfile, isValidProfile, type ResolvedSettings, type KnownSettingKey } from './entities/profile';
export * from './entities/predicates';
export { HybridClock, isHlc, formatHlc, HLC_RE, MAX_DRIFT_MS, MAX_HLC_MS } from './clock/hlc';
export { uuidv7, uuidv5, isUuid, newNodeId, recurrenceInstanceId, googleTasklistId, ID_NAMESPACE } from './clock/ids';
export { cryptoRandomBytes, systemNow, type Now, type RandomBytes } from './clock/random';
export { keyBetween, keysAfter, maxKey, isValidKey, FIRST_KEY, DIGITS } from './sortkeys/sortKey';
export type { Mutation, Operation, PlannedOp, ActionCall, OpKind, Actor } from './mutations/types';
export { buildMutation } from './mutations/build';
export { applyOperation } from './mutations/apply';
export { catalogue, actionNames, getAction, isOnlineAction, hasAction } from './actions/catalogue';
export type { ActionContext, ActionDefinition, Plan, ReplicaReader } from './actions/types';
export { googleTasksConfig } from './actions/online';
export { runProposals, undoBatch, PROPOSAL_ACTIONS, type Proposal, type ProposalOutcome } from './actions/proposals';
export * from './recurrence/rule';
export { nextDueDate } from './recurrence/nextDate';
export { nextInstance, type NextInstance } from './recurrence/nextInstance';
export { ReplicaStore } from './replica/store';
export type { LocalDb, LoadedData } from './replica/localDb';
export { MemoryLocalDb } from './replica/memoryLocalDb';
export { HostLocalDb, parseLoadAnswer, type HostInvoke } from './replica/hostLocalDb';
export { SyncEngine, WRITE_FAILED, type SyncEngineOptions, type PendingRowsTracker } from './replica/syncEngine';
export { DataController, LOAD_RETRY_MS, type DataControllerOptions, type ActionListener } from './controller/dataController';
export { ViewStateBuilder, buildViewState, SIGNED_OUT, LOADING, type ViewState, type ReadyState } from './controller/viewState';
export type { SessionSource } from './controller/session';
export * from './controller/serverData';
export { UndoHistory, UNDO_LIMIT } from './controller/undoHistory';
export { systemScheduler, consoleLogger, type Scheduler, type Logger } from './util/scheduler';
export { addDays, weekdayIndex } from './util/dates';
