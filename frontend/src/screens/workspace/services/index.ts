// What the sections of a workspace share: the status publisher, the viewer openers with their
// galleries, and the native dialogs.
export * from './statusPublisher';
export * from './openers';
export * from './dialogs';
export * from './DisplayFallbackNotice';
