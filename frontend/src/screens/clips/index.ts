// What other screen families and the workspace window use of the video clips family.
export { clipsText } from './model/language';

// Clip data: indexes, model choice, migration, loading.
export * from './model/indexes';
export * from './data/indexes';
export * from './model/modelChoice';
export * from './data/modelChoice';
export * from './model/legacyMigration';
export * from './data/legacyMigration';
export * from './model/groupRecords';
export * from './model/latestRequest';
export * from './data/loadGroups';
