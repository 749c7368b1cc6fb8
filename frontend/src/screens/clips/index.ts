// What other screen families and the workspace window use of the video clips family.
export { clipsText } from './model/language';

// Grouping: the AI grouping run and its gate, the cleaning of a grouping reply, the save of the
// groups editor, the seeding of prompt overrides and the two grouping dialogs.
export * from './grouping/model/aiGrouping';
export * from './grouping/data/aiGroupingRun';
export * from './grouping/data/groupSeeding';
export * from './grouping/data/saveEditedGroups';
export { EditGroupsDialog, type EditGroupsDialogProps } from './grouping/EditGroupsDialog';
export { GroupingBlockedDialog, type GroupingBlockedDialogProps } from './grouping/GroupingBlockedDialog';
