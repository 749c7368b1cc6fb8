// What other screen families use of the groups family: the group files and their reading, and
// the invalidation of an episode's groups after its shots were renumbered.
export * from './model/groupFiles';
export * from './model/confirmation';
export * from './data/invalidate';
export * from './data/episodeJobs';

// Group text: Chinese numerals, group labels and titles, the editable and saved text forms, and
// the reading of the editable form.
export * from './model/groupText';
export { groupsText } from './model/language';
export { shownGroupReason } from './model/groupReason';

// Group model: payloads and signatures, prompt overrides, confirmation states and grouping modes.
export * from './model/groupPayload';
export * from './model/groupOverrides';
export * from './model/groupState';

// Reference plan and limits: the reference normal form, boards, fitting, capacity, boundary
// adjustment and the plan of local reference videos.
export * from './model/referenceInfo';
export * from './model/referencePlan';
export * from './model/fitReferences';
export * from './model/groupBoundaries';
export * from './model/localReferencePlan';

// Shot references of group videos: the shots read for the video clips section, the asset file
// index and its rules, speakers, character images, missing references and previews.
export * from './model/assetIndex';
export * from './model/groupShots';
export * from './model/shotReferences';

// Media steps of the group plan: boards merged and durations read in the project, the run's
// caches, local reference videos made once per window, and old clips archived before a new one.
export * from './data/mediaSteps';

// Group files and the asset file index: the three group files on disk, the index read in one
// bundle request (or folder by folder), and the loading context of group references.
export * from './data/groupStore';
export * from './data/assetFileIndex';
export * from './data/loadingContext';

// The groups editor: an episode's groups as cards whose shots are moved by drag and drop or the
// keyboard, writing the editable text as they change.
export { GroupsEditor, type GroupsEditorProps } from './GroupsEditor';
export { GROUPING_DRAG_TYPE, type EditorGroupInput } from './model/editorMoves';

// Group video prompts: the fixed phrases, the reference line, the normal form of a prompt, the
// system prompt of a group, reference lines in an edited prompt, the tail-frame instruction and
// the readable text of a platform failure.
export * from './model/promptPhrases';
export * from './model/prompt';

// Group prompt views and submissions: the system selection of references, the prompt view of a
// group (its prompt and the references it uses), what a group sends to the video model, and the
// plan of adopted and unadopted references a group card shows.
export * from './model/promptView';
export * from './model/submission';
