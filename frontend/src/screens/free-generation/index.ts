// The free image and free video sections of the workspace: supplementary pictures and clips made
// outside the fixed pipeline, each task kept as a record in the project.
export { FreeImageSection } from './FreeImageSection';
export { FreeVideoSection } from './FreeVideoSection';
// Whether a failed status read says the cloud no longer knows the task.
export { isTaskNotFound } from './model/videoRecords';
