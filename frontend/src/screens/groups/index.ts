// What other screen families use of the groups family: the group files and their reading, and
// the invalidation of an episode's groups after its shots were renumbered.
export * from './model/groupFiles';
export * from './model/confirmation';
export * from './data/invalidate';
